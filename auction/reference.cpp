// The reference tables (cultivars, crops, groups, sizes, units, countries, packaging, locations, sale dates,
// the newsletter) and the newsletter memo: every logged-on account reads them, staff change the editable
// ones.

#include "access.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDef;
using kit::FieldDefs;
using kit::FieldType;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;
using kit::server::Provider;

// A reference table: every logged-on account reads it; staff change it when it is editable.
Provider referenceTable(const char *name, const char *table, FieldDefs fields, bool editable,
                        const QString &select = {})
{
    Provider provider;
    provider.name = QString::fromLatin1(name);
    // Without a query of its own the provider reads every column of the table; tblCultivars passes
    // one that joins tblSex and tblDivision to fill its two computed name columns.
    provider.select =
        select.isEmpty() ? QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(table)) : select;
    provider.fields = std::move(fields);
    // Reading is checked the same way for every reference table: the parameters are handed on to
    // everyLoggedOn and nothing else is looked at.
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    // Editable tables get updateTable, writableColumns and a row check; read-only ones only name
    // their table in tables, so no provider built here has both updateTable and tables set.
    if (editable) {
        provider.updateTable = QString::fromLatin1(table);
        // Keys that the database does not assign (country codes, packaging ids) are given by the client.
        for (const FieldDef &field : provider.fields)
            if (!field.readOnly && field.type != FieldType::AutoInc)
                provider.writableColumns.append(field.name);
        // The delta and the stored row are not inspected, so whether a change is allowed depends
        // only on requireStaff and the account in the context.
        provider.authorizeRow = [](Context &context, const DeltaRow &, const Row *) {
            requireStaff(context);
        };
    } else {
        provider.tables = QStringList{QString::fromLatin1(table)};
    }
    return provider;
}

} // namespace

// Registers ten table providers, five read-only (cultivars, sex, division, size, units) and five
// editable, plus one memo source for the newsletter text.
void registerReference(kit::server::Server &server)
{
    // The LEFT JOINs keep a cultivar whose sex or division code has no matching row; its sexname
    // or divisionname then comes back null. The query names the same ten columns as the field
    // list.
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
    // ctyid is a two-character string key, not AutoInc, so the writable-columns loop does not
    // leave it out for that reason; ctyudb is text here, where the other tables have an integer.
    server.addProvider(referenceTable("tblCountry", "tblCountry",
                                      {key("ctyid", FieldType::String, 2), text("ctydescription", 20),
                                       text("ctyudb", 2), integer("ctyBackOffice"), boolean("ctyActive")},
                                      true));
    server.addProvider(referenceTable("tblEmballage", "tblEmballage",
                                      {key("embid"), text("embdescription", 20), text("embshort", 5),
                                       integer("embudb"), integer("embBackOffice"), boolean("embactive")},
                                      true));
    // locid is AutoInc, so the loop leaves it out of the writable columns and new locations get
    // their key from the database; the same holds for sldid and nwlid below.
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
    // Besides this editable provider, the newsletter text is read as a memo through TBLNEWSLETTER
    // and nwlid below, whose check calls actorOf and ignores the requested key.
    server.addProvider(referenceTable("tblNewsletter", "tblNewsletter",
                                      {key("nwlid", FieldType::AutoInc), memo("nwlmessage"),
                                       boolean("nwlactive"), dateTime("nwldayofcreation")},
                                      true));

    // The newsletter text (FetchMemoField); every logged-on account reads it.
    server.addMemoSource({QStringLiteral("TBLNEWSLETTER"), QStringLiteral("nwlid"),
                          QStringLiteral("nwlmessage"),
                          [](Context &context, const QVariant &) { actorOf(context); }});
}

} // namespace auction
