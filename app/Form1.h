// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "OpenDialog.h"
#include "catalogue/Catalogue.h"
#include "recognition/RecognitionSettings.h"
#include "storage/CatalogueSession.h"

#include <QMainWindow>
#include <QPersistentModelIndex>

#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QModelIndex;
class QStatusBar;
class QTreeView;
class TForm2;

namespace vellora {
class CatalogueNode;
}

namespace vellora::app {
class WindowSettings;
class CatalogueModel;
class CatalogueTreeView;
class FindBar;
struct DroppedPaths;
class ImportQueue;
class ImportRun;
class MainMenu;
class PopupMenus;
class SearchReveal;
class TreeHistory;
}

// The main window: the catalogue tree over the whole client area, the status bar, the menus. It holds the
// catalogue for the whole run: loaded when it is made, saved when it closes. Its imports run beside the event
// loop (see ImportQueue): a command starts one and returns, and the window goes on painting and answering
// meanwhile; a close or a signal during one cancels it and is carried out once it has ended. While an import runs
// no command changes the tree (as under its progress dialog, whether that shows yet or not): they do nothing.
//
// Every command that changes the tree is one change of its undo history (TreeHistory): Ctrl+Z takes the last one
// back, Ctrl+Shift+Z and Ctrl+Y make it again; in a text being edited they are the editor's own.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // FormCreate runs at the end of construction. The catalogue's place is worked out from executable's
    // directory (see catalogueLocation), by default the running program's as the kernel reports it.
    explicit TForm1(std::optional<std::string> executable = std::nullopt, QWidget* parent = nullptr);
    ~TForm1() override;

    const std::string& dataPath() const { return m_dataPath; }
    // The catalogue a window started from executable (none: the running program) keeps: its DataPath.
    static std::string catalogueFileFor(const std::optional<std::string>& executable);
    vellora::Catalogue& catalogue() { return m_catalogue; }
    vellora::app::CatalogueModel* model() const { return m_model; }

    // The recognition options as the menus hold them now; an import takes them once, as it is asked for.
    vellora::RecognitionSettings recognitionSettings() const;

    // Another program (not a window: that one would have been asked to show itself) held the catalogue as the
    // window started, so nothing could be loaded and nothing would ever be saved.
    bool catalogueHeldElsewhere() const;
    // Says so in a box naming the file, and on stderr; the start ends after it.
    void reportCatalogueInUse();
    // The catalogue's file is not there and cannot be made (no home directory to make it in, say): what the window
    // holds would be lost at its end. The start says so on the status bar; this says it in a box too, and on
    // stderr, when it is so.
    void reportCatalogueNotKept();
    // A second start on the same catalogue asked for this window: shown, raised and made active.
    void bringToFront();

    const vellora::app::TreeHistory& history() const { return *m_history; }

    // Whether an import runs or waits; the queue that runs them.
    bool importing() const;
    vellora::app::ImportQueue* imports() const { return m_imports.get(); }

    // The add-directory dialog, made by the entry routine after the window is shown; until then (or without
    // one) the first Add dir makes its own. Either way it is given the settings applied to the window.
    void setForm2(TForm2* form2);

    // What the reader set in an earlier run (see Form1Settings.cpp for the keys): the window's size and place,
    // the recognition options, and the add-directory dialog's directory, mask and check box. A key not there, or
    // with a value not understood, leaves its default; settings of no key leave the window as it starts.
    void applySettings(const vellora::app::WindowSettings& settings);
    // The same, as they stand now, to be kept for the next run.
    vellora::app::WindowSettings settings() const;

    // The end of the run without a close request (a signal, the session's end): saves as a close does, but
    // reports a failure on stderr, since nobody may be there to answer a box.
    void saveUnattended();
    // SIGTERM, SIGHUP, SIGINT: saves unless a close has already done so, then ends the program; during an import
    // once it has ended.
    void endOnSignal(int signalNumber);
    // The program is ending: saves unless a close or a signal has already done so.
    void saveUnlessClosed();

public slots:
    void FormCreate();
    void FormClose();
    void Addfiles1Click();
    void Adddir1Click();
    void Removefile1Click();
    void Removechildren1Click();
    void Removeall1Click();
    void TreeChange();
    // Any button released over the tree; point in the coordinates of the tree's viewport.
    void TreeMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    void PopupMenu1Popup();
    void Editname1Click();
    void Copyname1Click();
    void CopyFileName1Click();
    void Remove2Click();
    void Removechildren2Click();
    void AlphaSort1Click();
    void Sortbyfilename1Click();
    void Sortchildren1Click();
    // Ctrl+Z; Ctrl+Shift+Z and Ctrl+Y. In a text being edited (a node's, the find bar's) they undo and redo there.
    void undoLastChange();
    void redoLastChange();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // After a save that kept the books but not their paths: says so on standard error and in the status bar.
    void tellPathsNotKept();
    void buildLayout();
    void buildMenus();
    // The find bar, Ctrl+F and F3, the open of a book and the drop of files: none of them is a menu item.
    void buildDesktopGestures();
    // A double click or Enter on a book with a path opens its file; other nodes only expand or collapse.
    void openBook(const QModelIndex& index);
    // Files and folders dropped on the tree: added as Add file(s) and a recursive Add dir with "*.*" would.
    void addDroppedPaths(const vellora::app::DroppedPaths& dropped);
    // Saves unless the end has saved already, and ends the event loop.
    void endProgram();
    void buildTreeHandlers();
    // The tree is not the person's to change while an import runs: its commands do nothing then.
    bool treeLocked() const;
    // The line edit with the focus in this window, if a text is being edited there.
    QLineEdit* focusedTextEdit() const;
    void importStarting();
    void importFinished(const vellora::app::ImportRun& run);
    vellora::CatalogueNode* selectedNode() const;
    vellora::CatalogueNode* popupNode() const;
    // A node's text as the tree shows it.
    QString shownName(const vellora::CatalogueNode* node) const;
    // The Menu key and Shift+F10: the context menu of the current node, below its label.
    void openContextMenuForCurrent();
    void openContextMenu(QPoint screenPoint);

    std::optional<std::string> m_executable;
    std::string m_dataPath;
    // Where the catalogue's file is blocked from being made (catalogueBlockedAt); empty when it can be kept.
    std::string m_notKeptAt;
    vellora::Catalogue m_catalogue;
    std::unique_ptr<vellora::CatalogueSession> m_session;
    // The end of the run has saved (a close, a signal, the end of the program): nothing saves after it.
    bool m_endSaved = false;
    std::unique_ptr<vellora::app::ImportQueue> m_imports;

    vellora::app::CatalogueModel* m_model = nullptr;
    QTreeView* Tree = nullptr;
    vellora::app::CatalogueTreeView* m_treeView = nullptr; // Tree, as what it is
    // Made once the catalogue is loaded; goes with the tree, before the catalogue.
    vellora::app::TreeHistory* m_history = nullptr;
    vellora::app::FindBar* m_findBar = nullptr;
    std::unique_ptr<vellora::app::SearchReveal> m_searchReveal;
    // Shows the tree's selection while the find bar has the focus.
    QMetaObject::Connection m_focusFollower;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* m_statusPanel = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    vellora::app::MainMenu* m_mainMenu = nullptr;
    vellora::app::PopupMenus* m_popupMenus = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    // The node of the last right-button release over the tree, or none. Persistent, so a node removed since
    // leaves it empty rather than dangling.
    QPersistentModelIndex PopupNode;
    std::unique_ptr<vellora::app::OpenDialog> OpenDialog1;
    TForm2* m_form2 = nullptr;
    // The settings applied to the window, for the add-directory dialog once it is made.
    std::unique_ptr<vellora::app::WindowSettings> m_settings;
};
