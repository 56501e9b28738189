#pragma once

#include "catalog/interop/RequestSender.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace catalog {

/// What an endpoint answered to a send from the structure editor: the status and the time of
/// its request, the requests sent before it for its dependencies, the answer's headers and its
/// body (JSON indented). It shows the sender's result as it is, with its secrets masked.
class TDlgResultadoEnvio : public QDialog {
    Q_OBJECT

public:
    explicit TDlgResultadoEnvio(const SendResult &result, QWidget *parent = nullptr);

    QLabel *LblEstado = nullptr;
    QPlainTextEdit *MemoPasos = nullptr;
    QTableWidget *GrdHeaders = nullptr;
    QPlainTextEdit *MemoBody = nullptr;
};

} // namespace catalog
