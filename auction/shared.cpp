#include "shared.h"

#include "access.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"

namespace auction {

using kit::Error;
using kit::FieldDef;
using kit::FieldDefs;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;

QStringList writableOf(const FieldDefs &fields)
{
    QStringList columns;
    for (const FieldDef &field : fields)
        if (!field.key && !field.readOnly)
            columns.append(field.name);
    return columns;
}

int indexOf(const FieldDefs &fields, const QString &name)
{
    const int index = fields.indexOf(name);
    Q_ASSERT(index >= 0);
    return index;
}

std::optional<QVariant> valueFor(const QVariantMap &values, const QString &column)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

void requireGrowerParam(const Context &context, const kit::Params &params, const QString &name)
{
    const kit::Param *param = params.find(name);
    if (!param || param->isNull())
        return;
    const qint64 grower = param->value.toLongLong();
    if (grower > 0)
        requireActFor(context, grower);
}

void requireGrowerOfChange(const Context &context, const FieldDefs &fields, const QString &column,
                           const DeltaRow &delta, const Row *before)
{
    if (before)
        requireActFor(context, before->value(indexOf(fields, column)).toLongLong());
    const std::optional<QVariant> after = valueFor(delta.current, column);
    if (after) {
        if (isNull(*after))
            throw Error(QStringLiteral("Een kwekernummer (%1) is verplicht").arg(column),
                        Error::Kind::Denied);
        requireActFor(context, after->toLongLong());
    } else if (!before) {
        throw Error(QStringLiteral("Een kwekernummer (%1) is verplicht").arg(column), Error::Kind::Denied);
    }
}

bool everyLoggedOn(Context &context, const kit::Params &)
{
    actorOf(context); // throws without a verified session
    return true;
}

kit::server::ProcResult done(kit::Params &params, kit::server::ProcResult answer)
{
    params.set(declare::ReturnValue, 0);
    return answer;
}

qint64 requiredId(const kit::Params &params, const QString &name)
{
    const kit::Param &param = params.byName(name);
    if (param.isNull())
        throw Error(QStringLiteral("Parameter %1 is niet opgegeven").arg(name), Error::Kind::Syntax);
    return param.value.toLongLong();
}

bool isHallLocation(const kit::server::Context &context, const QString &code)
{
    return context
               .query(QStringLiteral("SELECT COUNT(*) FROM tblHallLocations WHERE UPPER(hlcCode) = UPPER(?)"),
                      {code})
               .rows.value(0)
               .value(0)
               .toLongLong() > 0;
}

} // namespace auction
