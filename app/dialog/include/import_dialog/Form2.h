// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QString;
class QTreeWidget;
class QTreeWidgetItem;

// The add-directory dialog. It is created once and only hidden between showings, so each showing starts with
// the drive, directory, mask and check box as the last one left them; everything it hands over is read from its
// controls, which hold all of its state.
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // Shows the dialog modally; QDialog::Accepted or QDialog::Rejected.
    int showModal();

    // The open directory (never a merely highlighted entry) as file-system bytes: "/" at the root, no trailing
    // "/" anywhere else.
    std::string directory() const;
    // The selected mask item: 0 or 1, or -1 once the user has typed a mask of their own.
    int maskIndex() const;
    // The mask combo box's text as file-system bytes (UTF-8).
    std::string maskText() const;
    bool recursive() const;

    // Puts the controls as a showing of an earlier run left them: the directory opened if it can be (otherwise the
    // open one stays), the mask item (0 or 1) or, for -1, the typed mask text, and the check box.
    void restore(const std::string& directory, int maskIndex, const std::string& maskText, bool recursive);

    // Test seams. A queued answer stands in for the next showing: it may work the controls first and returns
    // the result the showing gives. The error box replaces QMessageBox for a directory that cannot be opened
    // (the window may route it through its own box seam). The mount table is the kernel's unless set; it is
    // read when the dialog is created and at every showing.
    static void setNextAnswer(std::function<int(TForm2&)> answer);
    using ErrorBox = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    static void setErrorBox(ErrorBox box);
    static void setMountTable(std::string path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void DriveComboBox1Change(int index);
    void DirBox1Open(QTreeWidgetItem* item);
    void ComboBox1Edited();

    void placeControls();
    // DirectoryLabel names in full the directory OK hands over, and the entry a double click would open first.
    void showWhatOkReads();
    bool openDirectory(const std::string& path, bool reportFailure, const std::string& highlight = {});
    void fillDrives();
    void showDriveOf(const std::string& path);
    QTreeWidgetItem* openItem() const;

    QComboBox* DriveComboBox1;
    QTreeWidget* DirBox1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QLabel* DirectoryLabel;
    // The dialog's height above DirectoryLabel, which grows with the label's lines.
    int m_labelTop = 0;
    int m_labelWidth = 0;
};
