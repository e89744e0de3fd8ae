/*
 * Builds the plan module's components and finds them by name. TCentral takes the central module's
 * connections, sequence client and client-certificate paths once. The constructor then creates the
 * module's own two HTTP clients, number component and two connections, and turns each catalogue
 * declaration into a query. Queries stay in catalogue order in FQueries, FNames holds their names
 * at the same positions, and FIndex maps each upper-cased name to its position, so lookups ignore
 * letter case. FindField and HasComponent widen the search to declared fields and to the other
 * component names.
 */
#include "plan/module/lqp_components.h"

#include "common/helvin_dm.h"
#include "component/hatuban.h"
#include "component/hv_query.h"
#include "platform/exception.h"
#include "platform/http_client.h"
#include "platform/text.h"

TLqpComponents::TCentral TLqpComponents::TCentral::FromHelvinDM()
{
    TCentral c;
    // With no central module every member keeps its default: null connections and client, and
    // empty certificate paths, so the constructor gives its clients no certificate.
    if (HelvinDM) {
        c.Database = HelvinDM->Database();
        c.HATUBANDB = HelvinDM->HATUBANDB();
        c.httpSeq = HelvinDM->httpSeq();
        if (const plat::THttpClient* general = HelvinDM->IdHTTP()) {
            c.ClientCertFile = general->ClientCertFile();
            c.ClientKeyFile = general->ClientKeyFile();
        }
    }
    return c;
}

TLqpComponents::TLqpComponents(const TCentral& Central)
    : FCentral(Central), FIdHTTP(std::make_unique<plat::THttpClient>()),
      FhttpSSE(std::make_unique<plat::THttpClient>()), FHATUBAN(std::make_unique<THATUBAN>()),
      FQuarnebase(std::make_unique<THVNoConnection>()), FDatabaseGaibu(std::make_unique<THVNoConnection>())
{
    // A new client already sends the Accept header the module's clients ask
    // for, keeps cookies in the process store and verifies the server.
    FHATUBAN->SetHttp(Central.httpSeq);
    // The site's client certificate, when the server asks for one, goes with
    // the module's requests as with the central module's.
    if (!Central.ClientCertFile.isEmpty()) {
        FIdHTTP->SetClientCertificate(Central.ClientCertFile, Central.ClientKeyFile);
        FhttpSSE->SetClientCertificate(Central.ClientCertFile, Central.ClientKeyFile);
    }
    FopdMainmenu.InitialDir = QStringLiteral("..");
    // The customer-specific database has no settings in this program:
    // connecting it, or opening queQuarne, raises "not configured".
    FQuarnebase->SetNotConfigured(true);

    const QList<TLqpDataSetDecl>& catalogue = LqpDataSetCatalogue();
    FQueries.reserve(static_cast<size_t>(catalogue.size()));
    for (const TLqpDataSetDecl& d : catalogue) {
        auto q = std::make_unique<THVQuery>();
        // Queries on Database and HATUBANDB share the central module's connections, while the
        // other two kinds use connections this object owns and frees.
        switch (d.Connection) {
        case lcDatabase: q->Connection = Central.Database; break;
        case lcHATUBANDB: q->Connection = Central.HATUBANDB; break;
        case lcDatabaseGaibu: q->Connection = FDatabaseGaibu.get(); break;
        case lcQuarnebase: q->Connection = FQuarnebase.get(); break;
        }
        if (d.UsesIdHTTP)
            q->SetHttp(FIdHTTP.get());
        if (!d.SQL.isEmpty())
            q->SQL().SetLines(d.SQL);
        for (const TLqpFieldDecl& f : d.Fields)
            q->AddField(f.FieldName, f.DataType, f.Size, f.Name);
        // The index stores the position the query is about to take, which keeps FIndex, FNames and
        // FQueries parallel; a name declared twice keeps both queries, but the index then points
        // at the later one.
        FIndex.insert(plat::UpperCase(d.Name), static_cast<int>(FQueries.size()));
        FNames << d.Name;
        FQueries.push_back(std::move(q));
    }
}

TLqpComponents::~TLqpComponents() = default;

THVQuery* TLqpComponents::FindQuery(const QString& Name) const
{
    const auto it = FIndex.constFind(plat::UpperCase(Name));
    return it == FIndex.constEnd() ? nullptr : FQueries[static_cast<size_t>(*it)].get();
}

THVQuery* TLqpComponents::Query(const QString& Name) const
{
    THVQuery* q = FindQuery(Name);
    if (!q)
        throw Exception(QStringLiteral("The plan data module has no dataset '%1'").arg(Name));
    return q;
}

THVReqField* TLqpComponents::FindField(const QString& ComponentName) const
{
    // Scans every query's fields in catalogue order and returns the first declared field whose
    // non-empty name matches in any letter case; unnamed fields are never found.
    for (const auto& q : FQueries)
        for (int i = 0; i < q->FieldCount(); ++i) {
            THVReqField* f = q->Fields(i);
            if (f->Declared() && !f->Name().isEmpty() && plat::SameText(f->Name(), ComponentName))
                return f;
        }
    return nullptr;
}

bool TLqpComponents::HasComponent(const QString& Name) const
{
    if (FindQuery(Name) || FindField(Name))
        return true;
    for (const QString& other : LqpOtherComponentNames())
        if (plat::SameText(other, Name))
            return true;
    return false;
}
