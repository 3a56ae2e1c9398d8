// The providers the client opens by name, the one whitelisted SQL text and the newsletter memo.
//
// Authorization: a grower-filtered provider opens only for a grower the account may act for (access.h), and
// every change row must belong to such a grower before and after the change. Reference tables are open to
// every logged-on account and changed only by staff. tblUsers reads from VWUSERS (no password hash) and shows
// an account only the users it may act for.

#include "access.h"
#include "database.h"
#include "logon.h"
#include "registration.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

namespace auction {

namespace {

using namespace auction::declare;

using kit::Error;
using kit::FieldDef;
using kit::FieldDefs;
using kit::FieldType;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;
using kit::server::Provider;

// States of a bid (bidactive): placed, and switched off by the auctioneer.
constexpr int BidActive = 1;
// A grower may make only one change to a bid: from BidSwitchedOff back to BidActive. bidProvider's
// authorizeRow checks this against the stored bidactive value.
constexpr int BidSwitchedOff = 6;

// Every field that is neither a key nor computed.
QStringList writableOf(const FieldDefs &fields)
{
    // Unlike referenceTable, this leaves out every key, including keys the database does not
    // assign. A client can therefore never write the key of a supply, fust relation or supply
    // request row through these providers.
    QStringList columns;
    for (const FieldDef &field : fields)
        if (!field.key && !field.readOnly)
            columns.append(field.name);
    return columns;
}

// The function-local static is built on the first call and returned by reference. The provider,
// its authorizeRow and checkStored lambdas and the re-read data set in registerProviders therefore
// all resolve names such as splproducerid against one list.
const FieldDefs &supplyFields()
{
    static const FieldDefs fields{
        text("splglobalid", 32),
        key("splid", FieldType::AutoInc),
        integer("splproducerid"),
        integer("splboxes"),
        integer("splboxcontent"),
        integer("spltotalamount"),
        integer("splboxesoriginal"),
        text("splcondition", 32),
        text("splcultivar", 32),
        text("splunit", 32),
        text("splemballage", 32),
        text("splsex", 32),
        text("spldivision", 32),
        text("splsize", 32),
        text("splquality", 64),
        integer("splstatus"),
        real("spltransactionprice"),
        integer("spllocationid"),
        dateTime("splselldate"),
        dateTime("spldeliverdate"),
        dateTime("spldatelogistics"),
        integer("splhall"),
        text("splhalllocation", 32),
        integer("splcatalognumber"),
        boolean("splauction"),
        text("splremark", 50),
        real("splsaleprice"),
        boolean("splsendtokvz"),
        dateTime("splstartdate"),
        integer("splminamount"),
        boolean("splexpect"),
        integer("splBackOffice"),
        text("splOriginCountry", 2),
        text("splcertificaatnr", 32),
        integer("sploogstjaar"),
        integer("splLogistiekAantal"),
        blob("splPhoto"),
        computed(integer("FotoGrootte")),
        computed(text("Kweker", 32)),
        computed(integer("Betrouwbaarheid")),
        computed(text("conditionname", 70)),
        computed(text("cultivarname", 50)),
        computed(text("sexname", 20)),
        computed(text("locationname", 32)),
        computed(text("divisionname", 20)),
        computed(text("sizename", 20)),
        computed(text("unitname", 20)),
        computed(text("emballagename", 20)),
        integer("splRest"),
        integer("splbookedby"),
        integer("splchangedby"),
        computed(text("Kweker2", 64)),
        computed(integer("TotalBids")),
        boolean("splBlind"),
        boolean("splIsSelect"),
        boolean("splIsConfirmed"),
    };
    return fields;
}

// The list is shared in the same way as supplyFields: bidProvider's authorizeRow looks up
// bidproducerid and bidactive by name in it.
const FieldDefs &bidFields()
{
    static const FieldDefs fields{
        key("bidid", FieldType::AutoInc),
        integer("bidsupplyid"),
        integer("bidproducerid"),
        integer("biduserid"),
        integer("bidamount"),
        real("bidprice"),
        boolean("bidifif"),
        integer("bidminamount"),
        integer("bidactive"),
        text("biddeliveryaddress", 32),
        text("biddeliverypostcode", 32),
        text("biddeliverycity", 32),
        text("biddeliverytelnumber", 32),
        boolean("bidprefered"),
        boolean("bidsendtokvz"),
        text("bidreason", 80),
        integer("bidcommissionair"),
        integer("bidififGroup"),
        boolean("bidNotify"),
        dateTime("bidDateTime"),
        integer("bidRest"),
    };
    return fields;
}

// traid is a plain key, not AutoInc. That does not matter here, because transactionProvider sets
// no updateTable or writable columns.
const FieldDefs &transactionFields()
{
    static const FieldDefs fields{
        key("traid"),
        integer("trasupplyid"),
        integer("trabidid"),
        integer("trabuyerid"),
        integer("traamount"),
        real("traprice"),
        boolean("trafromhome"),
        integer("trastatus"),
        integer("traBackOffice"),
        dateTime("traDate"),
        integer("traPrintID"),
        boolean("traCorrectionVG"),
        dateTime("traPrintDateTime"),
        boolean("traFax"),
        computed(integer("producerid")),
        computed(text("LOCATION", 32)),
    };
    return fields;
}

const FieldDefs &userFields()
{
    // VWUSERS has no usrpassword column. The select in userProvider supplies it as a NULL cast to
    // VARCHAR(8), and the field is computed, so it is absent from writableColumns.
    static const FieldDefs fields{
        key("usrid"),
        integer("usrEdi"),
        text("usrloginname", 32),
        computed(text("usrpassword", 8)), // always empty: no password or hash leaves the server
        text("usrname", 32),
        text("usrinitials", 20),
        text("usraddress", 64),
        text("usrhousenumber", 10),
        text("usrlocation", 32),
        text("usrpostcode", 10),
        text("usrcountry", 2),
        text("usrbtw", 32),
        text("usrtelnr", 32),
        text("usrfax", 32),
        text("usremail", 100),
        integer("usrthrustworthid"),
        boolean("usrsaleprice"),
        boolean("usractive"),
        integer("usrdaytotal"),
        integer("usrdaylimit"),
        text("usrdeliveryaddress", 32),
        text("usrdeliverylocation", 32),
        text("usrdeliverypostcode", 10),
        text("usrdeliverytelnumber", 10),
        text("usrdeliverycountry", 2),
        text("usrorganisationaddress", 32),
        text("usrorganisationlocation", 32),
        boolean("usrshowbidpercentage"),
        boolean("usrshowaveragebidprice"),
        boolean("usrbuyernumbervisible"),
        boolean("usrcanaccept"),
        integer("usrstatus"),
        boolean("usrmultilogin"),
        integer("usraccounttype"),
        integer("usrLevel"),
        boolean("usrIncasso"),
        text("usrBankAccountNr", 12),
        text("usrBankUserName", 40),
        text("usrBankCity", 30),
        boolean("usrExportDeclaration"),
        boolean("usrAgriDeclaration"),
        text("usrElecPost", 40),
        integer("usrBackOffice"),
        text("usrBKD", 32),
        text("usrNAKT", 32),
        integer("usrVervoerderID"),
        boolean("usrPayWeekly"),
        text("usrPolisNr", 30),
        integer("usrAbonnement"),
        dateTime("usrActiveFrom"),
        dateTime("usrActiveUntil"),
        text("usrCompanyname", 50),
        text("usrInbetween", 10),
        integer("usrNewAcounttype"),
        boolean("usrOtherDeliveryPlace"),
        boolean("usrOverviewEmail"),
        boolean("usrOverviewFax"),
        boolean("usrKVZBemiddeling"),
        boolean("usrKVZVeiling"),
        boolean("usrMVVeiling"),
        text("usrGSM", 32),
        boolean("usrOvereenkomst"),
        boolean("usrSendCatalogus"),
        boolean("usrVervallen"),
        boolean("usrTransactionNotify"),
    };
    return fields;
}

// What an account may change of its own row and of its sub-users' rows.
const QStringList &userContactColumns()
{
    // Together with userRightsColumns this forms tblUsers' writableColumns. Any other user column,
    // such as usrloginname or usrBankAccountNr, cannot be written through the provider at all.
    static const QStringList columns{
        QStringLiteral("usrname"),
        QStringLiteral("usrinitials"),
        QStringLiteral("usraddress"),
        QStringLiteral("usrhousenumber"),
        QStringLiteral("usrlocation"),
        QStringLiteral("usrpostcode"),
        QStringLiteral("usrcountry"),
        QStringLiteral("usrtelnr"),
        QStringLiteral("usrfax"),
        QStringLiteral("usremail"),
        QStringLiteral("usrGSM"),
        QStringLiteral("usrdeliveryaddress"),
        QStringLiteral("usrdeliverylocation"),
        QStringLiteral("usrdeliverypostcode"),
        QStringLiteral("usrdeliverytelnumber"),
        QStringLiteral("usrdeliverycountry"),
        QStringLiteral("usrshowbidpercentage"),
        QStringLiteral("usrshowaveragebidprice"),
    };
    return columns;
}

// The rights of an account: only an administrator changes them.
const QStringList &userRightsColumns()
{
    // These names are also writable, but userProvider's authorizeRow calls requireAdministrator as
    // soon as any key of the change matches one of them without regard to case. For example, a
    // change of {usrname, usrLevel} needs an administrator, while {usrname} alone does not.
    static const QStringList columns{
        QStringLiteral("usractive"),     QStringLiteral("usrVervallen"),
        QStringLiteral("usrcanaccept"),  QStringLiteral("usrbuyernumbervisible"),
        QStringLiteral("usrLevel"),      QStringLiteral("usrNewAcounttype"),
        QStringLiteral("usrmultilogin"),
    };
    return columns;
}

// Callers pass only names taken from the matching field list. The assert guards that pairing in
// debug builds, where a misspelt name stops the program instead of yielding -1.
int indexOf(const FieldDefs &fields, const QString &name)
{
    const int index = fields.indexOf(name);
    Q_ASSERT(index >= 0);
    return index;
}

// The map's value for a column, names compared without regard to case.
std::optional<QVariant> valueFor(const QVariantMap &values, const QString &column)
{
    // The scan is linear because client column names may differ in case from the field names. For
    // example, a change holding "SPLPRODUCERID" = 12 is found for "splproducerid". If two keys
    // differ only in case, the first in the map's key order wins.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    // An absent column is different from a present column set to null: requireGrowerOfChange
    // refuses a null grower but accepts an absent one on update.
    return std::nullopt;
}

bool isNull(const QVariant &value)
{
    // Both an invalid QVariant and a valid but null typed value count as null.
    return !value.isValid() || value.isNull();
}

// A grower number from a parameter; ids of 0 and below and null match no grower and so need no check (the
// client opens its sets for user -1 while it registers photos).
void requireGrowerParam(const Context &context, const kit::Params &params, const QString &name)
{
    // A missing or null parameter needs no check here. It leaves the filter open, so that case
    // relies on the provider's own filtering rather than this function.
    const kit::Param *param = params.find(name);
    if (!param || param->isNull())
        return;
    // For example, producerid 12 calls requireActFor for 12, while -1 or 0 returns without a
    // check, because no grower row has such an id.
    const qint64 grower = param->value.toLongLong();
    if (grower > 0)
        requireActFor(context, grower);
}

// A change row belongs to the grower in `column`: the stored row's (update, delete) and the new one when the
// change sets it (insert, update). An insert without a grower is refused.
void requireGrowerOfChange(const Context &context, const FieldDefs &fields, const QString &column,
                           const DeltaRow &delta, const Row *before)
{
    // For update and delete, the stored row's grower must be one the account may act for. This
    // stops a change from reaching a row of another grower by its key.
    if (before)
        requireActFor(context, before->value(indexOf(fields, column)).toLongLong());
    // This check covers the new value. An update that moves a row from grower 12 to grower 15
    // checks both 12 and 15. An update setting the column to null is refused. An update that does
    // not name the column passes on the stored grower alone.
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

// The bool result is not used by the lambdas that call this. They rely on actorOf throwing, and
// the return value only satisfies the signature.
bool everyLoggedOn(Context &context, const kit::Params &)
{
    actorOf(context); // throws without a verified session
    return true;
}

// A reference table: every logged-on account reads it; staff change it when it is editable.
Provider referenceTable(const char *name, const char *table, FieldDefs fields, bool editable,
                        const QString &select = {})
{
    Provider provider;
    provider.name = QString::fromLatin1(name);
    // An empty select means the whole table. tblCultivars passes its own select so it can join the
    // sex and division names.
    provider.select =
        select.isEmpty() ? QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(table)) : select;
    provider.fields = std::move(fields);
    // Opening requires only a verified session. A reference table takes no grower parameter, so no
    // grower check applies.
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    if (editable) {
        // Changes are written to the same table that is read.
        provider.updateTable = QString::fromLatin1(table);
        // Keys that the database does not assign (country codes, packaging ids) are given by the client.
        for (const FieldDef &field : provider.fields)
            if (!field.readOnly && field.type != FieldType::AutoInc)
                provider.writableColumns.append(field.name);
        // Every change row of an editable reference table, whether insert, update or delete, needs
        // staff. The stored and new rows are not inspected.
        provider.authorizeRow = [](Context &context, const DeltaRow &, const Row *) {
            requireStaff(context);
        };
    } else {
        // A read-only table is named in tables and gets no updateTable, writable columns or
        // authorizeRow, like transactionProvider.
        provider.tables = QStringList{QString::fromLatin1(table)};
    }
    return provider;
}

Provider supplyProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblSupplyFilteredKweker");
    // Rows are read from the VWSUPPLY view, which adds the computed names and counts, and written
    // to tblSupply.
    provider.select = QStringLiteral("SELECT * FROM VWSUPPLY");
    provider.fields = supplyFields();
    // The client's producerid parameter filters on splproducerid and is checked by authorizeOpen
    // before the set opens.
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("splproducerid")}};
    provider.updateTable = QStringLiteral("tblSupply");
    provider.writableColumns = writableOf(provider.fields);
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    // The order matters: ownership is established before the content checks run. checkSupplyChange
    // applies to everyone, while checkGrowerLotChange adds limits only for accounts that are not
    // staff.
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        requireGrowerOfChange(context, supplyFields(), QStringLiteral("splproducerid"), delta, before);
        checkSupplyChange(context, supplyFields(), delta, before);
        if (!actorOf(context).isStaff())
            checkGrowerLotChange(context, supplyFields(), delta, before);
    };
    // This check runs on the row as stored after the change, so it sees values the server or
    // database filled in. Staff are exempt.
    provider.checkStored = [](Context &context, const DeltaRow &delta, const Row &after) {
        if (!actorOf(context).isStaff())
            checkLotToSend(context, supplyFields(), delta, after);
    };
    return provider;
}

Provider bidProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblBidsFilteredKweker");
    // Bids are read straight from tblBids, with no view. The producerid parameter filters on
    // bidproducerid.
    provider.select = QStringLiteral("SELECT * FROM tblBids");
    provider.fields = bidFields();
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("bidproducerid")}};
    provider.updateTable = QStringLiteral("tblBids");
    // The auctioneer switches bids off (6) with a reason; a grower only switches such a bid on again. A sale
    // is the server's: matching, or spAcceptBids.
    provider.writableColumns = {QStringLiteral("bidactive"), QStringLiteral("bidreason"),
                                QStringLiteral("bidprefered"), QStringLiteral("bidNotify")};
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        // Insert and delete are refused for everyone, staff included. Only update goes further, so
        // the before row used below is a stored row.
        if (delta.op != DeltaRow::Op::Update)
            throw Error(QStringLiteral("Biedingen worden alleen door kopers via de veiling geplaatst"),
                        Error::Kind::Denied);
        // Staff too must be allowed to act for the bid's grower before the early return.
        requireActFor(context,
                      before->value(indexOf(bidFields(), QStringLiteral("bidproducerid"))).toLongLong());
        if (actorOf(context).isStaff())
            return;
        const std::optional<QVariant> active = valueFor(delta.current, QStringLiteral("bidactive"));
        // A grower's change must hold exactly one column, bidactive, whose value coerced to an
        // integer is 1, on a bid stored as 6. For example, {bidactive: "1"} on a stored 6 passes,
        // but {bidactive: 1, bidreason: ""} fails on size, and {bidactive: 1} on a stored 1 fails
        // on the stored value.
        if (delta.current.size() != 1 || !active ||
            kit::coerce(*active, FieldType::Integer).toInt() != BidActive ||
            before->value(indexOf(bidFields(), QStringLiteral("bidactive"))).toInt() != BidSwitchedOff)
            throw Error(
                QStringLiteral("Een kweker kan alleen een door de veilmeester uitgeschakeld bod opnieuw "
                               "activeren"),
                Error::Kind::Denied);
    };
    return provider;
}

// Read-only: a sale is written by the server alone (matching, spAcceptBids).
Provider transactionProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblTransactionsFilteredKweker");
    provider.select = QStringLiteral("SELECT * FROM VWTRANSACTIONS");
    provider.fields = transactionFields();
    // The userid parameter filters on the view's computed producerid column, and
    // requireGrowerParam checks that same value as a grower.
    provider.params = {{QStringLiteral("userid"), FieldType::Integer, QStringLiteral("producerid")}};
    provider.tables = {QStringLiteral("tblTransactions")};
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("userid"));
    };
    return provider;
}

Provider userProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblUsers");
    // Every column of VWUSERS is passed through, and usrpassword is appended as an always-null
    // column to fill the field list.
    provider.select = QStringLiteral("SELECT v.*, CAST(NULL AS VARCHAR(8)) AS usrpassword FROM VWUSERS v");
    provider.fields = userFields();
    provider.updateTable = QStringLiteral("tblUsers");
    provider.writableColumns = userContactColumns() + userRightsColumns();
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    provider.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
        // Opening needs only a session. Rows are then filtered one by one, so an account sees only
        // the users it may act for. An empty result is possible but is not an error.
        return mayActFor(context, row.value(fields.indexOf(QStringLiteral("usrid"))).toLongLong());
    };
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        // Accounts are only updated here. Creating or deleting one is refused for every account,
        // administrators included.
        if (delta.op != DeltaRow::Op::Update)
            throw Error(QStringLiteral("Gebruikers worden door de beheerder aangemaakt en verwijderd"),
                        Error::Kind::Denied);
        // The stored usrid decides who may change the row. usrid is not writable, so a change
        // cannot move it.
        requireActFor(context, before->value(indexOf(userFields(), QStringLiteral("usrid"))).toLongLong());
        // Every key of the change is tested, so one rights column anywhere in it is enough to
        // require an administrator.
        for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it)
            if (userRightsColumns().contains(it.key(), Qt::CaseInsensitive))
                requireAdministrator(context);
    };
    return provider;
}

Provider fustRelationProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblFustRelationsFiltered");
    // The left join keeps relations whose packaging has no tblEmballage row, with fustname null.
    // fusProducerID repeats usfuserid under the name the client expects.
    provider.select =
        QStringLiteral("SELECT f.usfid, f.usfuserid, f.usffustid, f.usfdefault, "
                       "e.embdescription AS fustname, f.usfuserid AS fusProducerID "
                       "FROM tblUserFustRelations f LEFT JOIN tblEmballage e ON e.embid = f.usffustid");
    provider.fields = {key("usfid", FieldType::AutoInc),
                       integer("usfuserid"),
                       integer("usffustid"),
                       boolean("usfdefault"),
                       computed(text("fustname", 50)),
                       computed(integer("fusProducerID"))};
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("usfuserid")}};
    provider.updateTable = QStringLiteral("tblUserFustRelations");
    provider.writableColumns = writableOf(provider.fields);
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    // The field list is a local value here, not a function static, so the lambda captures its own
    // copy for requireGrowerOfChange.
    provider.authorizeRow = [fields = provider.fields](Context &context, const DeltaRow &delta,
                                                       const Row *before) {
        // usfuserid plays the part of the grower, so a relation can be added, moved or removed
        // only for growers the account may act for.
        requireGrowerOfChange(context, fields, QStringLiteral("usfuserid"), delta, before);
    };
    return provider;
}

// A buyer's standing requests: open to every grower (they answer them); changed by the buyer or staff.
Provider supplyRequestProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblSupplyRequestUser");
    // The request columns hold ids as text, so each looked-up id is cast to VARCHAR(32) before
    // comparing. The left joins keep requests whose codes have no match, with the description
    // null.
    provider.select =
        QStringLiteral("SELECT r.*, clt.cltdescription, sx.sexdescription, sze.szedescription, "
                       "cnd.cnddescription AS cndDescription "
                       "FROM tblSupplyRequest r "
                       "LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = r.srqcultivar "
                       "LEFT JOIN tblSex sx ON CAST(sx.sexudb AS VARCHAR(32)) = r.srqsex "
                       "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = r.srqsize "
                       "LEFT JOIN tblConditions cnd ON CAST(cnd.cndid AS VARCHAR(32)) = r.srqcondition");
    provider.fields = {key("srqid", FieldType::AutoInc),
                       integer("srquserid"),
                       text("srqcondition", 32),
                       text("srqcultivar", 32),
                       text("srqunit", 32),
                       text("srqemballage", 32),
                       text("srqsex", 32),
                       text("srqdivision", 32),
                       text("srqsize", 32),
                       integer("srqstatus"),
                       dateTime("srqrequestdate"),
                       text("srqquality", 50),
                       dateTime("srqLastDeliveryDate"),
                       real("srqPrice"),
                       text("srqLocation", 128),
                       integer("srqFusten"),
                       integer("srqInhoud"),
                       real("srqPriceSupplier"),
                       integer("srqLotnumber"),
                       integer("srqSupplierID"),
                       computed(text("cltdescription", 50)),
                       computed(text("sexdescription", 20)),
                       computed(text("szedescription", 20)),
                       computed(text("cndDescription", 70))};
    // The userid parameter filters on srquserid, but it is not checked on open. Any logged-on
    // account may read every user's requests.
    provider.params = {{QStringLiteral("userid"), FieldType::Integer, QStringLiteral("srquserid")}};
    provider.updateTable = QStringLiteral("tblSupplyRequest");
    provider.writableColumns = writableOf(provider.fields);
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    provider.authorizeRow = [fields = provider.fields](Context &context, const DeltaRow &delta,
                                                       const Row *before) {
        // srquserid is the owner checked on every change: the account must be able to act for both
        // the stored and the new owner.
        requireGrowerOfChange(context, fields, QStringLiteral("srquserid"), delta, before);
    };
    return provider;
}

void registerReferenceTables(kit::server::Server &server)
{
    // Five of the tables are read-only (cultivars, sex, division, size, units), and five are
    // editable by staff (country, emballage, locations, sale dates, newsletter).
    server.addProvider(referenceTable(
        "tblCultivars", "tblCultivars",
        {key("cltid"), text("cltdescription", 50), integer("cltudb"), integer("cltudboriginal"),
         integer("cltsexudb"), integer("cltdivisionudb"), integer("cltBackOffice"), boolean("cltActive"),
         computed(text("sexname", 20)), computed(text("divisionname", 20))},
        false,
        QStringLiteral(
            "SELECT c.cltid, c.cltdescription, c.cltudb, c.cltudboriginal, c.cltsexudb, c.cltdivisionudb, "
            "c.cltBackOffice, c.cltActive, s.sexdescription AS sexname, d.dvsdescription AS divisionname "
            "FROM tblCultivars c LEFT JOIN tblSex s ON s.sexudb = c.cltsexudb "
            "LEFT JOIN tblDivision d ON d.dvsudb = c.cltdivisionudb")));
    server.addProvider(referenceTable("tblSex", "tblSex",
                                      {key("sexid"), text("sexdescription", 20), integer("sexudb"),
                                       integer("sexBackOffice"), boolean("sexactive")},
                                      false));
    server.addProvider(referenceTable("tblDivision", "tblDivision",
                                      {key("dvsid"), text("dvsdescription", 20), integer("dvsudb"),
                                       integer("dvsBackOffice"), boolean("dvsActive")},
                                      false));
    server.addProvider(referenceTable("tblSize", "tblSize",
                                      {key("szeid"), text("szedescription", 20), integer("szeudb"),
                                       integer("szeBackOffice"), boolean("szeActive")},
                                      false));
    server.addProvider(referenceTable("tblUnits", "tblUnits",
                                      {key("untid"), text("untdescription", 20), text("untshort", 5),
                                       integer("untudb"), integer("untBackOffice"), boolean("untActive")},
                                      false));
    server.addProvider(referenceTable("tblCountry", "tblCountry",
                                      {key("ctyid", FieldType::String, 2), text("ctydescription", 20),
                                       text("ctyudb", 2), integer("ctyBackOffice"), boolean("ctyActive")},
                                      true));
    server.addProvider(referenceTable("tblEmballage", "tblEmballage",
                                      {key("embid"), text("embdescription", 20), text("embshort", 5),
                                       integer("embudb"), integer("embBackOffice"), boolean("embactive")},
                                      true));
    // locproducerid is writable like any other column, but only staff may change this table, so no
    // grower check is made on it.
    server.addProvider(
        referenceTable("tblLocations", "tblLocations",
                       {key("locid", FieldType::AutoInc), text("locdescription", 32), text("locaddress", 32),
                        text("loclocation", 32), text("loctelnumber", 10), text("locemail", 32),
                        integer("locproducerid"), integer("locminamount"), integer("locbackoffice"),
                        boolean("locstandaardveiling"), boolean("locstandaardgroothandel")},
                       true));
    server.addProvider(referenceTable("tblSaleDates", "tblSaleDates",
                                      {key("sldid", FieldType::AutoInc), dateTime("slddate"),
                                       text("sldmessage", 255), boolean("sldactive")},
                                      true));
    // The newsletter text is a memo field. The same table's message is also served by the memo
    // source in registerProviders.
    server.addProvider(referenceTable("tblNewsletter", "tblNewsletter",
                                      {key("nwlid", FieldType::AutoInc), memo("nwlmessage"),
                                       boolean("nwlactive"), dateTime("nwldayofcreation")},
                                      true));
}

} // namespace

// The providers are registered before the re-read data set and the memo source. A client opens
// each of them by the name set in its builder.
void registerProviders(kit::server::Server &server, Database &)
{
    server.addProvider(supplyProvider());
    server.addProvider(bidProvider());
    server.addProvider(transactionProvider());
    server.addProvider(userProvider());
    server.addProvider(fustRelationProvider());
    server.addProvider(supplyRequestProvider());
    // The reference tables add ten more providers, each under its own table name.
    registerReferenceTables(server);

    // Re-reads single lots after an insert; only rows of growers the session may act for.
    kit::server::SqlDataSet supply;
    // text carries the statement with the NOLOCK table hint and sql the same query without it,
    // both over the VWSUPPLY view.
    supply.text = QStringLiteral("SELECT * FROM VWSUPPLY WITH (NOLOCK)");
    supply.sql = QStringLiteral("SELECT * FROM VWSUPPLY");
    supply.fields = supplyFields();
    // Every row the statement returns is filtered through mayActFor on its splproducerid, so rows
    // of other growers are dropped instead of refused.
    supply.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
        return mayActFor(context, row.value(fields.indexOf(QStringLiteral("splproducerid"))).toLongLong());
    };
    server.addSqlDataSet(supply);

    // The newsletter text (FetchMemoField); every logged-on account reads it.
    server.addMemoSource({QStringLiteral("TBLNEWSLETTER"), QStringLiteral("nwlid"),
                          QStringLiteral("nwlmessage"),
                          [](Context &context, const QVariant &) { actorOf(context); }});
}

} // namespace auction
