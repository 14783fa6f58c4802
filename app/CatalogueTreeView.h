#pragma once

#include <QElapsedTimer>
#include <QTreeView>

namespace vellora::app {

// The tree view over the catalogue. Its keyboard search goes over the shown nodes' 1251 bytes: Qt's own asks the
// model for every sibling group's decoded texts and then looks each hit up among all shown rows, which stalls
// for seconds over a large expanded catalogue. And it says when a person asks for a node to be opened.
class CatalogueTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit CatalogueTreeView(QWidget* parent = nullptr);

    // Typed text goes to the first shown node from the current one on whose text begins with it, letter case
    // ignored with the catalogue's fold, round the end once; the rules for going on, restarting and repeating
    // a key are Qt's.
    void keyboardSearch(const QString& search) override;

signals:
    // A double click of the left button on a node, or Enter on the current one.
    void openRequested(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The button of the double click being handled: only the left one opens.
    Qt::MouseButton m_doubleClickButton = Qt::NoButton;
    QString m_typed;
    QElapsedTimer m_typedAt;
};

} // namespace vellora::app
