#include "Form1.h"

#include "ApplicationIdentity.h"
#include "BookOpener.h"
#include "CatalogueModel.h"
#include "CatalogueTreeView.h"
#include "FileDropFilter.h"
#include "FindBar.h"
#include "HandlerGuard.h"
#include "ImportProgress.h"
#include "MainMenu.h"
#include "PopupMenus.h"
#include "TreeEditDelegate.h"
#include "TreeEvents.h"
#include "TreeReveal.h"
#include "WaitCursor.h"
#include "app/MessageBox.h"
#include "catalogue/CatalogueLocation.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "files/PathNames.h"
#include "import/BookImport.h"
#include "import/Form2.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <exception>
#include <utility>

using namespace vellora;
using namespace vellora::app;

namespace {

QString shown(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// What the status bar says of a node: a book's path, or that its file is not known (a book added before paths
// were kept, or by another program); nothing for an author or a group. A book is a node below the top level that
// has a path or no children.
QString statusOf(const CatalogueNode* node)
{
    if (!node || !node->parent())
        return {};
    if (node->hasPath())
        return shown(node->path());
    return node->hasChildren() ? QString() : QStringLiteral("file not known");
}

} // namespace

TForm1::TForm1(std::optional<std::string> executable, QWidget* parent)
    : QMainWindow(parent)
    , m_executable(std::move(executable))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vellora"));
    buildLayout();
    buildMenus();
    buildTreeHandlers();
    buildDesktopGestures();
    OpenDialog1 = std::make_unique<OpenDialog>(this);
    // The add-directory dialog's boxes go through the program's one box seam, like every other box.
    TForm2::setErrorBox(&MessageBox::error);
    FormCreate();
}

TForm1::~TForm1()
{
    // The view and the model go before the catalogue they read.
    delete Tree;
    delete m_model;
}

void TForm1::buildLayout()
{
    m_model = new CatalogueModel(m_catalogue, this);

    Tree = new CatalogueTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setModel(m_model);
    Tree->setHeaderHidden(true);
    // Every row the same height: the view never measures more than the rows it shows.
    Tree->setUniformRowHeights(true);
    Tree->setIndentation(19);
    Tree->setRootIsDecorated(true);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    Tree->setDragEnabled(false);
    // The selection shows only while the tree has the focus.
    QPalette palette = Tree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    Tree->setPalette(palette);
    setCentralWidget(Tree);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setToolTip(versionText());
    m_statusPanel = new QLabel(StatusBar1);
    m_statusPanel->setObjectName(QStringLiteral("StatusBar1Panel0"));
    // A long path is clipped at the bar's right end instead of widening the window.
    m_statusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusPanel->setMinimumWidth(1);
    StatusBar1->addWidget(m_statusPanel, 1);
    setStatusBar(StatusBar1);
}

void TForm1::buildMenus()
{
    m_mainMenu = new MainMenu(this);
    MainMenu1 = menuBar();
    connect(m_mainMenu->addFiles(), &QAction::triggered, this, &TForm1::Addfiles1Click);
    connect(m_mainMenu->addDir(), &QAction::triggered, this, &TForm1::Adddir1Click);
    connect(m_mainMenu->removeSelected(), &QAction::triggered, this, &TForm1::Removefile1Click);
    connect(m_mainMenu->removeChildren(), &QAction::triggered, this, &TForm1::Removechildren1Click);
    connect(m_mainMenu->removeAll(), &QAction::triggered, this, &TForm1::Removeall1Click);
    connect(m_mainMenu->sortByName(), &QAction::triggered, this, &TForm1::AlphaSort1Click);
    connect(m_mainMenu->sortByFileName(), &QAction::triggered, this, &TForm1::Sortbyfilename1Click);

    m_popupMenus = new PopupMenus(this);
    PopupMenu1 = m_popupMenus->overNode();
    PopupMenu2 = m_popupMenus->overEmpty();
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    connect(m_popupMenus->editName(), &QAction::triggered, this, &TForm1::Editname1Click);
    connect(m_popupMenus->copyName(), &QAction::triggered, this, &TForm1::Copyname1Click);
    connect(m_popupMenus->copyFileName(), &QAction::triggered, this, &TForm1::CopyFileName1Click);
    connect(m_popupMenus->sortChildren(), &QAction::triggered, this, &TForm1::Sortchildren1Click);
    connect(m_popupMenus->remove(), &QAction::triggered, this, &TForm1::Remove2Click);
    connect(m_popupMenus->removeChildren(), &QAction::triggered, this, &TForm1::Removechildren2Click);
    for (QAction* removeAll : {m_popupMenus->removeAllOverNode(), m_popupMenus->removeAllOverEmpty()})
        connect(removeAll, &QAction::triggered, this, &TForm1::Removeall1Click);
    for (QAction* sortAll : {m_popupMenus->sortAllOverNode(), m_popupMenus->sortAllOverEmpty()})
        connect(sortAll, &QAction::triggered, this, &TForm1::AlphaSort1Click);
    for (QAction* addFiles : {m_popupMenus->addFilesOverNode(), m_popupMenus->addFilesOverEmpty()})
        connect(addFiles, &QAction::triggered, this, &TForm1::Addfiles1Click);
    for (QAction* addDir : {m_popupMenus->addDirOverNode(), m_popupMenus->addDirOverEmpty()})
        connect(addDir, &QAction::triggered, this, &TForm1::Adddir1Click);

    // The client area below the menu bar is 435 by 277, the status bar included; the frame is the desktop's.
    move(194, 189);
    resize(435, 277 + MainMenu1->sizeHint().height());
}

void TForm1::buildDesktopGestures()
{
    m_findBar = new FindBar(
        m_catalogue, [this] { return CatalogueModel::nodeAt(Tree->currentIndex()); }, this);
    addToolBar(Qt::BottomToolBarArea, m_findBar);
    connect(m_findBar, &FindBar::nodeFound, this,
        [this](CatalogueNode* node) { revealInTree(Tree, m_model->indexOf(node)); });
    connect(m_findBar, &FindBar::closed, Tree, [this] { Tree->setFocus(Qt::OtherFocusReason); });

    const auto shortcut = [this](const QKeySequence& keys, const char* name, auto slot) {
        auto* made = new QShortcut(keys, this);
        made->setObjectName(QLatin1String(name));
        connect(made, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), "FindShortcut", [this] { m_findBar->open(); });
    // Once something was looked for, F3 goes on from the tree as from the bar.
    shortcut(QKeySequence(Qt::Key_F3), "FindNextShortcut", [this] {
        m_findBar->open();
        m_findBar->findNext();
    });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), "FindPreviousShortcut", [this] {
        m_findBar->open();
        m_findBar->findPrevious();
    });

    connect(static_cast<CatalogueTreeView*>(Tree), &CatalogueTreeView::openRequested, this, &TForm1::openBook);
    // No drop while an import runs: its progress dialog holds the window's input back, but drags are not input.
    new FileDropFilter(
        Tree->viewport(), [this](const DroppedPaths& dropped) { addDroppedPaths(dropped); },
        [this] { return m_import == nullptr; });
}

RecognitionSettings TForm1::recognitionSettings() const
{
    return m_mainMenu->settings();
}

void TForm1::FormCreate()
{
    guarded(this, [this] {
        m_dataPath = catalogueLocation(m_executable ? directoryOf(*m_executable) : executableDirectory());
        m_session = std::make_unique<CatalogueSession>(m_dataPath);
        WaitCursor wait(Tree);
        m_session->openForRun(m_catalogue);
        // A save finished from its recovery copy, say: told where the user looks, until the first selection.
        m_statusPanel->setText(shown(m_session->notice()));
    });
}

void TForm1::FormClose()
{
    guarded(this, [this] {
        m_closed = true;
        bool saved = false;
        {
            WaitCursor wait(Tree);
            try {
                if (m_session) {
                    m_session->save(m_catalogue);
                    saved = true;
                }
            } catch (const std::exception&) {
            }
        }
        if (!saved)
            MessageBox::error(this, QStringLiteral("Error"), "Cannot save tree to file\n" + shown(m_dataPath));
    });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close during an import ends it after the current file; the window closes once it has unwound.
    if (m_import) {
        m_closeAfterImport = true;
        m_import->cancel();
        event->ignore();
        return;
    }
    // After an unattended end the catalogue is saved already and nobody may be there to answer a box.
    if (!m_endedUnattended)
        FormClose();
    event->accept();
}

void TForm1::saveUnattended()
{
    try {
        if (!m_session)
            throw std::runtime_error("no catalogue file");
        WaitCursor wait(Tree);
        m_session->save(m_catalogue);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vellora: Cannot save tree to file %s: %s\n", m_dataPath.c_str(), failure.what());
    }
}

void TForm1::endOnSignal(int signalNumber)
{
    // As a close: the import ends after the current file and the end comes once it has unwound, so the save
    // holds every book added and the import does not run on after it.
    if (m_import) {
        m_endAfterImport = signalNumber;
        m_import->cancel();
        return;
    }
    saveUnlessClosed();
    // exit, not quit: quit would close the windows first, and the close would save again.
    QCoreApplication::exit(0);
}

void TForm1::saveUnlessClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    m_endedUnattended = true;
    saveUnattended();
}

void TForm1::Addfiles1Click()
{
    guarded(this, [this] {
        const OpenDialog::Choice chosen = OpenDialog1->run();
        if (!chosen)
            return;
        runImport([&](ImportHooks& hooks) { ImportFiles(m_catalogue, *chosen, hooks); });
    });
    afterImport();
}

void TForm1::Adddir1Click()
{
    guarded(this, [this] {
        if (!m_form2)
            m_form2 = new TForm2(this);
        if (m_form2->showModal() != QDialog::Accepted)
            return;
        const std::string directory = m_form2->directory();
        std::string mask;
        switch (m_form2->maskIndex()) {
        case 0:
            mask = "*.txt";
            break;
        case 1:
            mask = "*.*";
            break;
        default:
            // A typed mask goes as it is: not trimmed, split or checked.
            mask = m_form2->maskText();
            break;
        }
        const bool recursive = m_form2->recursive();
        runImport([&](ImportHooks& hooks) { ImportDirectory(m_catalogue, directory, mask, recursive, hooks); });
    });
    afterImport();
}

void TForm1::runImport(const std::function<void(ImportHooks&)>& import)
{
    WaitCursor wait(Tree);
    ImportProgress progress(this, [this] { return recognitionSettings(); });
    m_import = &progress;
    struct Running
    {
        TForm1& form;
        ~Running() { form.m_import = nullptr; }
    } running {*this};
    import(progress);
}

void TForm1::afterImport()
{
    const bool close = std::exchange(m_closeAfterImport, false);
    if (const std::optional<int> signalNumber = std::exchange(m_endAfterImport, std::nullopt)) {
        endOnSignal(*signalNumber);
        return;
    }
    if (close)
        QWidget::close();
}

void TForm1::buildTreeHandlers()
{
    Tree->setItemDelegate(new TreeEditDelegate(Tree));
    auto* events = new TreeEvents(Tree);
    connect(events, &TreeEvents::mouseReleased, this, &TForm1::TreeMouseUp);
    connect(events, &TreeEvents::contextMenuKeyPressed, this, &TForm1::openContextMenuForCurrent);
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::TreeChange);
    // A reset (a load, Remove all) empties the selection without a word from the selection model.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TForm1::TreeChange);
}

CatalogueNode* TForm1::selectedNode() const
{
    const QModelIndexList selected = Tree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : CatalogueModel::nodeAt(selected.front());
}

CatalogueNode* TForm1::popupNode() const
{
    return CatalogueModel::nodeAt(PopupNode);
}

void TForm1::Removefile1Click()
{
    guarded(this, [this] {
        if (CatalogueNode* node = selectedNode())
            m_catalogue.removeNode(node);
    });
}

void TForm1::Removechildren1Click()
{
    guarded(this, [this] {
        if (CatalogueNode* node = selectedNode())
            m_catalogue.removeChildren(node);
    });
}

void TForm1::Removeall1Click()
{
    guarded(this, [this] {
        if (m_catalogue.isEmpty())
            return;
        if (!MessageBox::confirm(
                this, QStringLiteral("Confirm"), QStringLiteral("Are you sure you want to remove ALL books?")))
            return;
        WaitCursor wait(Tree);
        m_catalogue.clear();
    });
}

void TForm1::TreeChange()
{
    guarded(this, [this] { m_statusPanel->setText(statusOf(selectedNode())); });
}

void TForm1::TreeMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point)
{
    guarded(this, [&] {
        if (button != Qt::RightButton)
            return;
        PopupNode = Tree->indexAt(point);
        openContextMenu(Tree->viewport()->mapToGlobal(point));
    });
}

void TForm1::openContextMenuForCurrent()
{
    guarded(this, [this] {
        PopupNode = Tree->currentIndex();
        QPoint point;
        if (PopupNode.isValid()) {
            Tree->scrollTo(PopupNode);
            point = Tree->visualRect(PopupNode).bottomLeft();
        }
        openContextMenu(Tree->viewport()->mapToGlobal(point));
    });
}

void TForm1::openContextMenu(QPoint screenPoint)
{
    (PopupNode.isValid() ? PopupMenu1 : PopupMenu2)->popup(screenPoint);
}

void TForm1::PopupMenu1Popup()
{
    const CatalogueNode* node = popupNode();
    m_popupMenus->copyFileName()->setEnabled(node && node->hasPath());
}

void TForm1::Editname1Click()
{
    guarded(this, [this] {
        if (!PopupNode.isValid())
            return;
        const QModelIndex index = PopupNode;
        Tree->setCurrentIndex(index);
        Tree->edit(index);
    });
}

void TForm1::Copyname1Click()
{
    guarded(this, [this] {
        if (PopupNode.isValid())
            QGuiApplication::clipboard()->setText(m_model->data(PopupNode, Qt::DisplayRole).toString());
    });
}

void TForm1::CopyFileName1Click()
{
    guarded(this, [this] {
        const CatalogueNode* node = popupNode();
        if (node && node->hasPath())
            QGuiApplication::clipboard()->setText(shown(node->path()));
    });
}

void TForm1::Remove2Click()
{
    guarded(this, [this] {
        if (CatalogueNode* node = popupNode())
            m_catalogue.removeNode(node);
    });
}

void TForm1::Removechildren2Click()
{
    guarded(this, [this] {
        if (CatalogueNode* node = popupNode())
            m_catalogue.removeChildren(node);
    });
}

void TForm1::AlphaSort1Click()
{
    guarded(this, [this] {
        WaitCursor wait(Tree);
        SortTree(m_catalogue, CompareByName);
    });
}

void TForm1::Sortbyfilename1Click()
{
    guarded(this, [this] {
        WaitCursor wait(Tree);
        SortTree(m_catalogue, CompareByFileName);
    });
}

void TForm1::Sortchildren1Click()
{
    guarded(this, [this] {
        if (CatalogueNode* node = popupNode())
            SortLevel(m_catalogue, node, CompareByName);
    });
}

void TForm1::openBook(const QModelIndex& index)
{
    guarded(this, [&] {
        const CatalogueNode* node = CatalogueModel::nodeAt(index);
        if (node && node->hasPath())
            BookOpener::open(this, node->path());
    });
}

void TForm1::addDroppedPaths(const DroppedPaths& dropped)
{
    // A drop taken just before an import began waits for its end: imports do not nest.
    if (m_import) {
        QTimer::singleShot(100, this, [this, dropped] { addDroppedPaths(dropped); });
        return;
    }
    guarded(this, [&] {
        runImport([&](ImportHooks& hooks) { ImportPaths(m_catalogue, dropped.inOrder(), "*.*", true, hooks); });
    });
    afterImport();
}
