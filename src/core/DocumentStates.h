/*
 * Holds each state code as one shared constant. The write rule in DocumentWrites.cpp compares some
 * of them whole and recognises purchasing documents by the letters before the last one.
 */
#pragma once
// The state codes of a document (invoice_db.InvClose). Codes are compared
// exactly: case counts.

#include <QString>

namespace DocState {
inline const QString Open = QStringLiteral("Open");
inline const QString Close = QStringLiteral("Close");
inline const QString LaybO = QStringLiteral("LaybO");
inline const QString LaybC = QStringLiteral("LaybC");
inline const QString PurcO = QStringLiteral("PurcO");
inline const QString PurcC = QStringLiteral("PurcC");
inline const QString RecqO = QStringLiteral("RecqO");
inline const QString RecqC = QStringLiteral("RecqC");
// Not counted as open by the write rule, though its prefix keeps the header editable.
inline const QString RecqR = QStringLiteral("RecqR");
inline const QString OrdrO = QStringLiteral("OrdrO");
inline const QString OrdrC = QStringLiteral("OrdrC");
inline const QString GRNO = QStringLiteral("GRNO");
inline const QString GRNC = QStringLiteral("GRNC");
} // namespace DocState
