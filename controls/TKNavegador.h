#pragma once

#include "platform/db/DataSource.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QToolButton;

namespace controls {

/// The suite's record navigator: twelve buttons that move through, insert, delete, edit, post,
/// cancel and refresh the records of a data source and apply or cancel its pending updates, with
/// the suite's pictures ("dbn_" + button name) and Spanish hints. Buttons are speed buttons
/// (graphic controls) named "PRIMERO" ... "CANCELAR CAMBIOS".
class TKNavegador : public QWidget {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QStringList Hints READ hints WRITE setHints)
    Q_PROPERTY(bool ConfirmDelete READ confirmDelete WRITE setConfirmDelete)

public:
    enum Button {
        First,
        Prior,
        Next,
        Last,
        Insert,
        Delete,
        Edit,
        Post,
        Cancel,
        Refresh,
        ApplyUpdates,
        CancelUpdates,
    };
    Q_ENUM(Button)
    static constexpr int ButtonCount = 12;

    explicit TKNavegador(QWidget *parent = nullptr);
    ~TKNavegador() override;

    /// The button names and hints, in button order.
    static QStringList buttonNames();
    static QStringList defaultHints();

    platform::DataSource *dataSource() const { return m_source; }
    void setDataSource(platform::DataSource *source);
    QStringList hints() const { return m_hints; }
    void setHints(const QStringList &hints);
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    /// Which buttons show (first to refresh by default).
    QList<Button> visibleButtons() const;
    void setVisibleButtons(const QList<Button> &buttons);

    QToolButton *button(Button b) const { return m_buttons.at(b); }
    /// Does what the button does (also when it is hidden), inside the application's guard.
    void btnClick(Button b);

    QSize sizeHint() const override;

signals:
    void beforeAction(controls::TKNavegador::Button button);
    /// After the button's action ran.
    void clicked(controls::TKNavegador::Button button);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createButtons();
    void layoutButtons();
    void updateButtons();
    void runAction(Button b);

    QList<QToolButton *> m_buttons;
    QStringList m_hints;
    QPointer<platform::DataSource> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    bool m_confirmDelete = true;
};

} // namespace controls
