#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "component/hv_query.h"

// The plan data module's datasets as data: for each its name, the connection
// it names, its declared statement text and its declared fields. The module
// (TLqpComponents) walks this table to make its queries.

// The connection a dataset names.
enum TLqpConnection {
    lcDatabase,      // the central module's Database
    lcHATUBANDB,     // the central module's HATUBANDB
    lcDatabaseGaibu, // the module's external plan database
    lcQuarnebase,    // the module's customer-specific external database
};

struct TLqpFieldDecl
{
    QString Name;      // the component name, such as KeikakuABUBAN
    QString FieldName; // the column
    TFieldType DataType = ftString;
    int Size = 0;
};

struct TLqpDataSetDecl
{
    QString Name;
    TLqpConnection Connection = lcDatabase;
    // Whether the query sends through the module's IdHTTP instead of the
    // session's client.
    bool UsesIdHTTP = false;
    // The declared text (empty: its users or the module's creation give it
    // one). Writing statements are texts with parameters that nothing sends.
    QStringList SQL;
    QList<TLqpFieldDecl> Fields;
};

// The 71 datasets, in catalogue order.
const QList<TLqpDataSetDecl>& LqpDataSetCatalogue();
// The module's other components: IdHTTP, httpSSE, HATUBAN, Quarnebase,
// DatabaseGaibu, OpenDlg, opdMainmenu, dsJISEKI.
QStringList LqpOtherComponentNames();

// Field lists written as "NAME kind[size]" separated by commas, kind s
// (string), f (number) or d (date-time); "NAME1..5" names a run of columns;
// "NAME=Component" gives a component name other than Prefix + NAME.
QList<TLqpFieldDecl> LqpParseFieldDecls(const QString& Prefix, const QString& Text);

// A statement written in the catalogue's short form, expanded:
//   "@INSERT TABLE: A, B=expr, @AUDIT" -> INSERT INTO TABLE (A, B, <audit>)
//       VALUES (:A, expr, SYSDATE, :INPTANTOCD, ...)
//   "@UPDATE TABLE: A, B=expr, @UAUDIT @WHERE cond" -> UPDATE TABLE SET A = :A,
//       B = expr, UPDYMD = SYSDATE, UPDTANTOCD = :UPDTANTOCD, ... WHERE cond
// Items are separated by commas outside brackets; any other text stays.
QStringList LqpExpandStatement(const QString& Text);
