#include "DemoData.h"

#include "CredentialStore.h"
#include "Database.h"
#include "SecretColumns.h"

#include "platform/core/Exception.h"

#include <QDateTime>
#include <QSqlQuery>

namespace server {

QList<DemoUser> DemoData::users(const QByteArray &credential) {
    return {{QStringLiteral("ADMIN"), QStringLiteral("Administrador Demo"), credential, true},
            {QStringLiteral("ANA"), QStringLiteral("Ana Pérez"), credential, false},
            {QStringLiteral("LUIS"), QStringLiteral("Luis Gómez"), credential, false}};
}

void DemoData::seed(Database &db, CredentialStore &credentials, const SecretColumns &secrets,
                    const QList<DemoUser> &users) {
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = 1"));
        if (q.next())
            throw platform::DatabaseError(QStringLiteral("The demo company already exists"));
    }
    for (const DemoUser &u : users)
        credentials.set(u.code, u.name, u.credential, u.admin);

    const QVariant now = Database::dateTimeValue(QDateTime::currentDateTime());
    const QVariant null;
    db.begin();
    try {
        auto exec = [&](const char *sql, const QVariantList &v) {
            db.exec(QString::fromUtf8(sql), v); // the statements are UTF-8 source text
        };
        exec("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES "
             "(?, ?, ?, ?, ?)",
             {1, QStringLiteral("QUILLON"), QStringLiteral("Quillon S.A."), 900123456.0, 57});
        exec(
            "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES "
            "(?, ?, ?, ?, ?)",
            {2, QStringLiteral("ANDES"), QStringLiteral("Servicios Andes Ltda."), 800555111.0, 57});
        // Rights: company, user type and flags, as the login reply carries them.
        exec("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, blq_usua) VALUES "
             "('ADMIN', 1, 'D', 'SS', 'N')",
             {});
        exec("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, blq_usua) VALUES "
             "('ADMIN', 2, 'D', 'SS', 'N')",
             {});
        exec("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, blq_usua) VALUES "
             "('ANA', 1, 'C', 'SS', 'N')",
             {});
        exec("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, per_usua, blq_usua) VALUES "
             "('LUIS', 1, 'C', 'SN', 'N')",
             {});
        exec("UPDATE GN_USUAR SET USU_MBOX = ? WHERE COD_USUA = 'ANA'",
             {QStringLiteral("ana@quillon.example")});

        const char *group = "INSERT INTO GN_GIAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                            "COD_GRUP, NMB_GRUP, DES_GRUP, IND_ACTI) VALUES ('ADMIN', ?, 'A', ?, "
                            "?, ?, ?, ?)";
        exec(group, {now, 1, 10, QStringLiteral("Pagos"),
                     QStringLiteral("Pasarela de pagos a proveedores"), QStringLiteral("A")});
        exec(group, {now, 1, 20, QStringLiteral("Nómina"),
                     QStringLiteral("Servicios de nómina electrónica"), QStringLiteral("A")});
        exec(group, {now, 1, 30, QStringLiteral("Archivo"), QStringLiteral("Servicios retirados"),
                     QStringLiteral("I")});
        exec(group, {now, 2, 10, QStringLiteral("Bancos"), QStringLiteral("Conciliación bancaria"),
                     QStringLiteral("A")});
        const char *member = "INSERT INTO GN_DUGIA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                             "COD_GRUP, COD_USUA) VALUES ('ADMIN', ?, 'A', ?, ?, ?)";
        exec(member, {now, 1, 10, QStringLiteral("ANA")});
        exec(member, {now, 1, 10, QStringLiteral("ADMIN")});
        exec(member, {now, 1, 20, QStringLiteral("LUIS")});

        const char *endpoint =
            "INSERT INTO GN_ZELTO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, COD_GRUP, "
            "NMB_ENDP, MET_ENDP, URL_ENDP, RES_ENDP, AUT_ENDP, AUT_USUA, AUT_PASS, AUT_TOKN, "
            "DES_ENDP, BDY_FRMT, AUT_UENP, AUT_CNDP, AUT_ITEM) VALUES ('ADMIN', ?, 'A', 1, ?, ?, "
            "?, 'P', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        exec(endpoint,
             {now, 1, 10, QStringLiteral("Login"), QStringLiteral("https://pagos.example.com"),
              QStringLiteral("/auth/token"), QStringLiteral("B"), QStringLiteral("quillon"),
              secrets.encrypt(QStringLiteral("GN_ZELTO"), QStringLiteral("AUT_PASS"),
                              QStringLiteral("cambiar")),
              null, QStringLiteral("Obtiene el token de acceso"), QStringLiteral("J"),
              QStringLiteral("N"), null, null});
        exec(endpoint,
             {now, 2, 10, QStringLiteral("Crear pago"), QStringLiteral("https://pagos.example.com"),
              QStringLiteral("/v1/pagos"), QStringLiteral("R"), null, null, null,
              QStringLiteral("Registra un pago a un proveedor"), QStringLiteral("J"),
              QStringLiteral("S"), 1, QStringLiteral("access_token")});
        exec(endpoint,
             {now, 3, 20, QStringLiteral("Empleados"), QStringLiteral("https://nomina.example.com"),
              QStringLiteral("/empleados"), QStringLiteral("N"), null, null, null,
              QStringLiteral("Consulta de empleados"), QStringLiteral("F"), QStringLiteral("N"),
              null, null});

        // Endpoint 2's request: the template example (nombre, token from Login, items[codigo])
        // plus a header and a second level of nesting.
        const char *item =
            "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, "
            "SEC_ITEM, NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, "
            "END_CODE, VAL_ENDP) VALUES ('ADMIN', ?, 'A', 1, 2, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?)";
        exec(item, {now, 0, QStringLiteral("nombre"), QStringLiteral("E"), QStringLiteral("S"),
                    QStringLiteral("Ana"), null, QStringLiteral("N"), null, null});
        exec(item, {now, 1, QStringLiteral("token"), QStringLiteral("E"), QStringLiteral("S"), null,
                    null, QStringLiteral("S"), 1, QStringLiteral("access_token")});
        exec(item, {now, 2, QStringLiteral("items"), QStringLiteral("E"), QStringLiteral("A"), null,
                    null, QStringLiteral("N"), null, null});
        exec(item, {now, 3, QStringLiteral("codigo"), QStringLiteral("E"), QStringLiteral("I"),
                    QStringLiteral("5"), 2, QStringLiteral("N"), null, null});
        exec(item,
             {now, 4, QStringLiteral("Content-Type"), QStringLiteral("H"), QStringLiteral("S"),
              QStringLiteral("application/json"), null, QStringLiteral("N"), null, null});
        exec(item, {now, 5, QStringLiteral("detalle"), QStringLiteral("E"), QStringLiteral("A"),
                    null, 2, QStringLiteral("N"), null, null});
        exec(item, {now, 6, QStringLiteral("valor"), QStringLiteral("E"), QStringLiteral("F"),
                    QStringLiteral("120.50"), 5, QStringLiteral("N"), null, null});

        exec("INSERT INTO GN_DBNDX (COD_PROG, COD_VARI) VALUES ('KGNZELTO', 'FLAG_A')", {});
        exec("INSERT INTO GN_BANDX (COD_VARI, DES_VARI, VAL_VARI, EMP_VARI, PAI_VARI) VALUES "
             "('FLAG_A', 'Bandera de demostración', 'S', 0, 0)",
             {});
        exec("INSERT INTO gn_docum (cod_empr, cod_docu, con_line, cod_cons) VALUES (1, 1, 'S', 1)",
             {});
        exec("INSERT INTO gn_conse (cod_empr, cod_cons, per_cons, num_cons) VALUES (1, 1, 'P', 1)",
             {});
        const char *employee = "INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl, "
                               "ind_acti, sex_empl) VALUES (1, ?, ?, ?, 'A', ?)";
        exec(employee,
             {1001.0, QStringLiteral("Ana"), QStringLiteral("Pérez"), QStringLiteral("F")});
        exec(employee,
             {1002.0, QStringLiteral("Luis"), QStringLiteral("Gómez"), QStringLiteral("M")});
        exec("INSERT INTO nm_contr (cod_empr, cod_empl, nro_cont, ind_acti, cod_carg) VALUES "
             "(1, 1001, 1, 'A', 'ANALISTA')",
             {});
        exec("INSERT INTO nm_contr (cod_empr, cod_empl, nro_cont, ind_acti, cod_carg) VALUES "
             "(1, 1002, 1, 'A', 'TESORERO')",
             {});
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

} // namespace server
