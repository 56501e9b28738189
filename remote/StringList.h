#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace remote {

/// A list of text lines with the toolkit's change notification: every change calls OnChange,
/// except inside BeginUpdate/EndUpdate, whose outermost EndUpdate calls it once when anything
/// changed. Its text is every line followed by CR LF.
class StringList {
public:
    std::function<void()> OnChange;

    const QStringList &Lines() const noexcept { return m_lines; }
    int Count() const noexcept { return static_cast<int>(m_lines.size()); }
    const QString &operator[](int index) const { return m_lines.at(index); }

    QString Text() const;
    /// Splits at CR LF, LF or CR; a trailing line break adds no empty line.
    void SetText(const QString &text);
    void Add(const QString &line);
    void Clear();
    void Assign(const QStringList &lines);

    void BeginUpdate() noexcept { ++m_updating; }
    void EndUpdate();

    static QString TextOf(const QStringList &lines);
    static QStringList LinesOf(const QString &text);

private:
    void changed();

    QStringList m_lines;
    int m_updating = 0;
    bool m_pending = false;
};

} // namespace remote
