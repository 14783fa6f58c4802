// SPDX-License-Identifier: GPL-3.0-or-later

#include "Form1.h"

#include "ApplicationIdentity.h"
#include "BookOpener.h"
#include "CatalogueModel.h"
#include "CatalogueTreeView.h"
#include "EmptyTreeHint.h"
#include "FileDropFilter.h"
#include "FileNameBytes.h"
#include "FindBar.h"
#include "HandlerGuard.h"
#include "ImportQueue.h"
#include "MainMenu.h"
#include "PopupMenus.h"
#include "SearchReveal.h"
#include "StatusMessages.h"
#include "TreeEditDelegate.h"
#include "TreeEvents.h"
#include "TreeHistory.h"
#include "WaitCursor.h"
#include "WindowSettings.h"
#include "WindowActivation.h"
#include "WindowManagerClose.h"
#include "app/MessageBox.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "files/AbsolutePath.h"
#include "files/PathNames.h"
#include "import/BookImport.h"
#include "import/WildcardMatch.h"
#include "import_dialog/Form2.h"
#include "storage/CatalogueLocation.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTextDocument>
#include <QTreeView>

#include <cstdio>
#include <exception>
#include <utility>

using namespace vellora;
using namespace vellora::app;

namespace {

// What went wrong, with the system's reason when it gave one.
std::string whyItFailed(const std::exception& failure)
{
    std::string why = failure.what();
    if (const auto* error = dynamic_cast<const CatalogueError*>(&failure); error && !error->reason().empty())
        why += ": " + error->reason();
    return why;
}

// Whether a node's file is known: it has a path that names the file on its own. A relative path (kept by an
// older version as it was typed) named a file in a directory that is long gone; joined to this window's working
// directory it could name another book, so it counts as no path at all.
bool hasKnownPath(const CatalogueNode* node)
{
    return node && node->hasPath() && isAbsolutePath(node->path().str());
}

// What the status bar says of a node: a book's path, or that its file is not known (a book added before paths
// were kept, or by another program); nothing for an author or a group. A book is a node below the top level that
// has a path or no children.
QString statusOf(const CatalogueNode* node)
{
    if (!node || !node->parent())
        return {};
    if (hasKnownPath(node))
        return shownPath(node->path().str());
    if (node->hasPath())
        return QCoreApplication::translate("TForm1", "file not known");
    return node->hasChildren() ? QString() : QCoreApplication::translate("TForm1", "file not known");
}

} // namespace

TForm1::TForm1(std::optional<std::string> executable, QWidget* parent)
    : QMainWindow(parent)
    , m_executable(std::move(executable))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vellora"));
    buildLayout();
    m_imports = std::make_unique<ImportQueue>(m_catalogue, this, Tree);
    connect(m_imports.get(), &ImportQueue::runStarting, this, &TForm1::importStarting);
    connect(m_imports.get(), &ImportQueue::runFinished, this, &TForm1::importFinished);
    connect(m_imports.get(), &ImportQueue::endDue, this, [this](ImportQueue::End end) {
        if (end == ImportQueue::End::CloseWindow)
            close();
        else
            endProgram();
    });
    buildMenus();
    new EmptyTreeHint(Tree, m_mainMenu->commandName(m_mainMenu->addFiles()), m_mainMenu->commandName(m_mainMenu->addDir()));
    buildTreeHandlers();
    buildDesktopGestures();
    OpenDialog1 = std::make_unique<OpenDialog>(this);
    // The add-directory dialog's boxes go through the program's one box seam, like every other box.
    TForm2::setErrorBox(&MessageBox::error);
    FormCreate();
    m_history = new TreeHistory(m_catalogue, m_model, Tree);
    if (m_session) {
        // What the start found: a save finished from its recovery copy, a catalogue or paths file that did not load
        // whole.
        const std::optional<std::string> backup = m_session->backupOnSave();
        m_notKeptAt = catalogueBlockedAt(m_dataPath);
        QString found = !m_notKeptAt.empty() ? catalogueNotKeptMessage(m_dataPath, m_notKeptAt)
            : backup                         ? partlyLoadedMessage(m_catalogue.nodeCount(), *backup)
                                             : QString();
        const std::optional<std::string> pathsBackup = m_session->pathsBackupOnSave();
        if (m_session->pathsNotLoaded() && pathsBackup)
            found = startMessage(found, pathsNotLoadedMessage(*m_session->pathsNotLoaded(), *pathsBackup));
        QString told = startMessage(catalogueNoticeMessage(m_session->fileName(), m_session->noticeParts()), found);
        // Said before the close that would lose them, while the reader can still do something about it.
        if (const std::optional<std::string> why = m_session->pathsKeptNowhere())
            told = startMessage(told, pathsNotKeptMessage(m_session->fileName(), *why));
        if (!told.isEmpty())
            StatusBar1->showMessage(told);
    }
}

TForm1::~TForm1()
{
    // The tree's destruction moves the focus, and a view half destroyed must not hear of it.
    disconnect(m_focusFollower);
    // An import still running ends first, while the tree its wait cursor is on is there.
    m_imports.reset();
    m_searchReveal.reset();
    // The view (and the history with it) and the model go before the catalogue they read.
    delete Tree;
    delete m_model;
}

void TForm1::buildLayout()
{
    m_model = new CatalogueModel(m_catalogue, this);

    m_treeView = new CatalogueTreeView(this);
    Tree = m_treeView;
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
    setCentralWidget(Tree);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setToolTip(versionText());
    // A message longer than the bar is cut off at its right end; resting the pointer on the bar shows it whole,
    // wrapped, while it is shown, and the version again once it has gone.
    connect(StatusBar1, &QStatusBar::messageChanged, this, [this](const QString& message) {
        StatusBar1->setToolTip(
            message.isEmpty() ? versionText() : Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal));
    });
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
    m_searchReveal = std::make_unique<SearchReveal>(Tree);
    connect(m_findBar, &FindBar::opened, this, [this] { m_searchReveal->begin(Tree->currentIndex()); });
    connect(m_findBar, &FindBar::nodeFound, this,
        [this](CatalogueNode* node) { m_searchReveal->show(m_model->indexOf(node)); });
    connect(m_findBar, &FindBar::nothingFound, this, [this] { m_searchReveal->lost(); });
    connect(m_findBar, &FindBar::closed, Tree, [this] {
        m_searchReveal->end();
        Tree->setFocus(Qt::OtherFocusReason);
    });
    // The bar's hit is the tree's selection: it shows while the focus is in the bar too.
    m_focusFollower = connect(qApp, &QApplication::focusChanged, m_treeView, [this](QWidget*, QWidget* now) {
        m_treeView->setSelectionShownWithoutFocus(now && m_findBar->isAncestorOf(now));
    });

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
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), "UndoShortcut", [this] { undoLastChange(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "RedoShortcut", [this] { redoLastChange(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), "RedoShortcutY", [this] { redoLastChange(); });

    connect(static_cast<CatalogueTreeView*>(Tree), &CatalogueTreeView::openRequested, this, &TForm1::openBook);
    new FileDropFilter(Tree->viewport(), [this](const DroppedPaths& dropped) { addDroppedPaths(dropped); });
}

RecognitionSettings TForm1::recognitionSettings() const
{
    return m_mainMenu->settings();
}

bool TForm1::importing() const
{
    return m_imports->busy();
}

bool TForm1::treeLocked() const
{
    return importing();
}

QLineEdit* TForm1::focusedTextEdit() const
{
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit && isAncestorOf(edit) ? edit : nullptr;
}

bool TForm1::catalogueHeldElsewhere() const
{
    return m_session && m_session->heldElsewhere();
}

void TForm1::reportCatalogueInUse()
{
    std::fprintf(stderr, "vellora: %s is in use by another program\n", m_dataPath.c_str());
    MessageBox::error(nullptr, tr("Error"),
        tr("Cannot open the catalogue\n%1\nIt is in use by another program.").arg(shownPath(m_dataPath)));
}

void TForm1::reportCatalogueNotKept()
{
    if (m_notKeptAt.empty())
        return;
    std::fprintf(stderr, "vellora: the catalogue cannot be kept: %s cannot be made, since %s cannot be written\n",
        m_dataPath.c_str(), m_notKeptAt.c_str());
    MessageBox::error(this, tr("Error"), catalogueNotKeptMessage(m_dataPath, m_notKeptAt));
}

void TForm1::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    activateOnRequest(this);
}

void TForm1::importStarting()
{
    // An edit left open is the person's change of its own, made before the import's.
    m_treeView->commitOpenEdit();
    if (m_history)
        m_history->beginChange();
}

void TForm1::importFinished(const ImportRun& run)
{
    if (m_history)
        m_history->endChange(addingDescription(run.booksAdded()));
    ImportSummary summary;
    summary.added = run.booksAdded();
    summary.dead = run.deadBooks();
    summary.empty = run.emptyBooks();
    summary.cancelled = run.cancelled();
    summary.failed = run.failure() != nullptr;
    summary.mask = run.mask();
    summary.index = run.indexCounts();
    if (run.manyHeadsInAnotherCodePage())
        summary.otherCodePageCommand = m_mainMenu->autoEncodingCommand();
    StatusBar1->showMessage(importMessage(summary));
}

std::string TForm1::catalogueFileFor(const std::optional<std::string>& executable)
{
    return catalogueLocation(executable ? directoryOf(*executable) : executableDirectory());
}

void TForm1::FormCreate()
{
    guarded(this, [this] {
        m_dataPath = catalogueFileFor(m_executable);
        m_session = std::make_unique<CatalogueSession>(m_dataPath);
        WaitCursor wait(Tree);
        m_session->openForRun(m_catalogue);
    });
}

void TForm1::FormClose()
{
    guarded(this, [this] {
        m_endSaved = true;
        bool saved = false;
        {
            WaitCursor wait(Tree);
            try {
                if (!m_session)
                    throw std::runtime_error("no catalogue file");
                m_session->save(m_catalogue);
                saved = true;
                tellPathsNotKept();
            } catch (const std::exception& failure) {
                // The box says what the person needs; the reason is for whoever reads the program's output.
                std::fprintf(stderr, "vellora: Cannot save tree to file %s: %s\n", m_dataPath.c_str(),
                    whyItFailed(failure).c_str());
            }
        }
        if (!saved)
            MessageBox::error(this, tr("Error"), tr("Cannot save tree to file\n%1").arg(shownPath(m_dataPath)));
    });
}

void TForm1::tellPathsNotKept()
{
    if (m_session->saveNotice().empty())
        return;
    std::fprintf(stderr, "vellora: %s\n", m_session->saveNotice().c_str());
    StatusBar1->showMessage(pathsNotKeptMessage(m_session->fileName(), m_session->lastSave().why));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close during an import ends it after the book being filed; the window closes once it has ended.
    if (m_imports->deferEnd(ImportQueue::End::CloseWindow)) {
        event->ignore();
        return;
    }
    // After an unattended end the catalogue is saved already and nobody may be there to answer a box.
    if (!m_endSaved)
        FormClose();
    event->accept();
}

bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // Qt drops the window manager's close request, without a close event, while a modal dialog blocks the
    // window, as the progress dialog of an import does. A close asked for then still cancels the import and
    // closes once it has ended, so the request is taken up here, as a close of the window's own.
    if (importing() && isWindowManagerClose(eventType, message))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return QMainWindow::nativeEvent(eventType, message, result);
}

void TForm1::saveUnattended()
{
    try {
        if (!m_session)
            throw std::runtime_error("no catalogue file");
        WaitCursor wait(Tree);
        m_session->save(m_catalogue);
        tellPathsNotKept();
    } catch (const std::exception& failure) {
        std::fprintf(
            stderr, "vellora: Cannot save tree to file %s: %s\n", m_dataPath.c_str(), whyItFailed(failure).c_str());
    }
}

void TForm1::endOnSignal(int)
{
    // As a close: the import ends after the book being filed and the end comes once it has ended, so the save
    // holds every book filed and the import does not run on after it.
    if (m_imports->deferEnd(ImportQueue::End::EndProgram))
        return;
    endProgram();
}

void TForm1::endProgram()
{
    saveUnlessClosed();
    // exit, not quit: quit would close the windows first, and the close would save again.
    QCoreApplication::exit(0);
}

void TForm1::saveUnlessClosed()
{
    if (std::exchange(m_endSaved, true))
        return;
    saveUnattended();
}

void TForm1::Addfiles1Click()
{
    guarded(this, [this] {
        OpenDialog::Choice chosen = OpenDialog1->run();
        if (!chosen)
            return;
        m_imports->add(ImportRequest::forFiles(std::move(*chosen), recognitionSettings()));
    });
}

void TForm1::Adddir1Click()
{
    guarded(this, [this] {
        if (!m_form2)
            setForm2(new TForm2(this));
        if (m_form2->showModal() != QDialog::Accepted)
            return;
        std::string mask;
        switch (m_form2->maskIndex()) {
        case 0:
            mask = "*.txt";
            break;
        case 1:
            mask = "*.*";
            break;
        case 2:
            mask = BookFilesMask;
            break;
        default:
            // A typed mask goes as it is: not trimmed, split or checked.
            mask = m_form2->maskText();
            break;
        }
        m_imports->add(ImportRequest::forDirectory(
            m_form2->directory(), std::move(mask), m_form2->recursive(), recognitionSettings()));
    });
}

void TForm1::buildTreeHandlers()
{
    Tree->setItemDelegate(new TreeEditDelegate(Tree));
    // An accepted edit is one change; while an import runs no editor opens, and one left open stores nothing.
    m_treeView->setEditAllowed([this] { return !treeLocked(); });
    m_model->setEditCommand([this](CatalogueNode* node, const std::string& text) {
        bool stored = false;
        guarded(this, [&] {
            if (treeLocked() || !m_history)
                return;
            TreeHistory::Change change(*m_history, renamingDescription(shownName(node)));
            m_catalogue.setText(node, text);
            stored = true;
        });
        return stored;
    });
    connect(m_model, &CatalogueModel::charactersReplaced, this,
        [this] { StatusBar1->showMessage(charactersReplacedMessage()); });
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

QString TForm1::shownName(const CatalogueNode* node) const
{
    return m_model->data(m_model->indexOf(node), Qt::DisplayRole).toString();
}

CatalogueNode* TForm1::popupNode() const
{
    return CatalogueModel::nodeAt(PopupNode);
}

void TForm1::Removefile1Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        if (CatalogueNode* node = selectedNode()) {
            TreeHistory::Change change(*m_history, removingDescription(shownName(node)));
            m_catalogue.removeNode(node);
        }
    });
}

void TForm1::Removechildren1Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        if (CatalogueNode* node = selectedNode()) {
            TreeHistory::Change change(*m_history, removingContentsDescription(shownName(node)));
            m_catalogue.removeChildren(node);
        }
    });
}

void TForm1::Removeall1Click()
{
    guarded(this, [this] {
        if (treeLocked() || m_catalogue.isEmpty())
            return;
        if (!MessageBox::confirm(this, tr("Confirm"), tr("Are you sure you want to remove ALL books?")))
            return;
        WaitCursor wait(Tree);
        TreeHistory::Change change(*m_history, removingAllDescription());
        m_catalogue.clear();
    });
}

void TForm1::undoLastChange()
{
    guarded(this, [this] {
        if (QLineEdit* text = focusedTextEdit()) {
            text->undo();
            return;
        }
        if (treeLocked())
            return;
        WaitCursor wait(Tree);
        // Told after the undo has moved the selection, which clears what the bar said before.
        if (m_history->undo())
            StatusBar1->showMessage(undoneMessage(m_history->applied()));
    });
}

void TForm1::redoLastChange()
{
    guarded(this, [this] {
        if (QLineEdit* text = focusedTextEdit()) {
            text->redo();
            return;
        }
        if (treeLocked())
            return;
        WaitCursor wait(Tree);
        if (m_history->redo())
            StatusBar1->showMessage(redoneMessage(m_history->applied()));
    });
}

void TForm1::TreeChange()
{
    guarded(this, [this] {
        // What the status bar told of the last thing done goes with the selection it was told under.
        StatusBar1->clearMessage();
        m_statusPanel->setText(statusOf(selectedNode()));
    });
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
    m_popupMenus->copyFileName()->setEnabled(hasKnownPath(node));
    m_popupMenus->captionFor(node && !node->parent());
}

void TForm1::Editname1Click()
{
    guarded(this, [this] {
        if (treeLocked() || !PopupNode.isValid())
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
        if (hasKnownPath(node))
            QGuiApplication::clipboard()->setText(shownPath(node->path().str()));
    });
}

void TForm1::Remove2Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        if (CatalogueNode* node = popupNode()) {
            TreeHistory::Change change(*m_history, removingDescription(shownName(node)));
            m_catalogue.removeNode(node);
        }
    });
}

void TForm1::Removechildren2Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        if (CatalogueNode* node = popupNode()) {
            TreeHistory::Change change(*m_history, removingContentsDescription(shownName(node)));
            m_catalogue.removeChildren(node);
        }
    });
}

void TForm1::AlphaSort1Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        WaitCursor wait(Tree);
        TreeHistory::Change change(*m_history, sortingByNameDescription());
        SortTree(m_catalogue, CompareByName);
    });
}

void TForm1::Sortbyfilename1Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        WaitCursor wait(Tree);
        TreeHistory::Change change(*m_history, sortingByFileNameDescription());
        SortTree(m_catalogue, CompareByFileName);
    });
}

void TForm1::Sortchildren1Click()
{
    guarded(this, [this] {
        if (treeLocked())
            return;
        if (CatalogueNode* node = popupNode()) {
            TreeHistory::Change change(*m_history, sortingContentsDescription(shownName(node)));
            SortLevel(m_catalogue, node, CompareByName);
        }
    });
}

void TForm1::openBook(const QModelIndex& index)
{
    guarded(this, [&] {
        const CatalogueNode* node = CatalogueModel::nodeAt(index);
        if (hasKnownPath(node))
            BookOpener::open(this, node->path().str());
    });
}

void TForm1::addDroppedPaths(const DroppedPaths& dropped)
{
    // A drop during an import waits for its end, as any import asked for meanwhile does.
    guarded(
        this, [&] { m_imports->add(ImportRequest::forPaths(dropped.inOrder(), "*.*", true, recognitionSettings())); });
}
