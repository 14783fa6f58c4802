// SPDX-License-Identifier: GPL-3.0-or-later

#include "import_dialog/Form2.h"

#include "MountTable.h"
#include "SubdirectoryList.h"
#include "files/PathNames.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// DirBox1's items: the directory's full path as file-system bytes, and a mark on the open directory.
constexpr int PathRole = Qt::UserRole;
constexpr int OpenRole = Qt::UserRole + 1;
// DriveComboBox1's items: the mount point's bytes, and the last directory opened on it.
constexpr int MountRole = Qt::UserRole;
constexpr int LastDirectoryRole = Qt::UserRole + 1;

std::deque<std::function<int(TForm2&)>>& answers()
{
    static std::deque<std::function<int(TForm2&)>> queue;
    return queue;
}

TForm2::ErrorBox& errorBox()
{
    static TForm2::ErrorBox box;
    return box;
}

std::string& mountTable()
{
    static std::string path = "/proc/self/mounts";
    return path;
}

QByteArray toByteArray(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toBytes(const QVariant& value)
{
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Judged by whole components, so "/home2" is not on the file system mounted at "/home".
bool isOn(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string processDirectory()
{
    std::string buffer(4096, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Sorted as a file manager sorts names: by the user's locale, letter case ignored, digit runs as numbers; names
// that still tie (differing only in case, or in bytes that do not decode) keep a fixed order by their bytes.
void sortForDisplay(std::vector<std::string>& names)
{
    // Under the C locale QCollator compares code units, with neither numbers nor case, so a process without a
    // locale sorts as English does.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names)
        keyed.emplace_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [&collator](const auto& a, const auto& b) {
        const int order = collator.compare(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

QString displayName(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("Form2");
    setWindowTitle(tr("Add directory"));

    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");

    DirBox1 = new QTreeWidget(this);
    DirBox1->setObjectName("DirBox1");
    DirBox1->setHeaderHidden(true);
    DirBox1->setRootIsDecorated(false);
    DirBox1->setItemsExpandable(false);
    DirBox1->setExpandsOnDoubleClick(false);
    DirBox1->setUniformRowHeights(true);
    DirBox1->setIndentation(DirBox1->fontMetrics().height() * 3 / 4);
    DirBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    DirBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DirBox1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    DirBox1->header()->setStretchLastSection(false);
    // The chain is always fully open, so the view draws no expand arrows beside it.
    DirBox1->setStyleSheet("QTreeView::branch { image: none; border-image: none; }");
    DirBox1->installEventFilter(this);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // No completion: a typed mask is taken exactly as typed, never finished with an item's caption.
    ComboBox1->setCompleter(nullptr);
    //: The book files Vellora reads; the patterns stay as they are.
    ComboBox1->addItems({tr("Text files (*.txt)"), tr("All files (*.*)"),
        tr("Book files (*.txt;*.htm;*.html;*.fb2;*.fb2.zip;*.epub;*.zip)")});
    // When editing ends, QComboBox selects the item whose caption equals the typed text; a typed mask must stay
    // unselected (-1) whatever it says, so that one connection goes.
    QObject::disconnect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, ComboBox1, nullptr);

    //: Whether the subdirectories are walked too (the misspelling is the English caption's own).
    CheckBox1 = new QCheckBox(tr("Recurcive add"), this);
    CheckBox1->setObjectName("CheckBox1");

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");

    DirectoryLabel = new QLabel(this);
    DirectoryLabel->setObjectName("DirectoryLabel");
    DirectoryLabel->setWordWrap(true);
    DirectoryLabel->setTextFormat(Qt::PlainText);
    DirectoryLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    setTabOrder(DirBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, ComboBox1);
    setTabOrder(ComboBox1, DriveComboBox1);
    setTabOrder(DriveComboBox1, CheckBox1);
    DirBox1->setFocus();

    placeControls();

    connect(DriveComboBox1, &QComboBox::activated, this, &TForm2::DriveComboBox1Change);
    connect(DirBox1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { DirBox1Open(item); });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm2::ComboBox1Edited);
    connect(DirBox1, &QTreeWidget::currentItemChanged, this, [this] { showWhatOkReads(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    fillDrives();
    const std::string startDirectory = processDirectory();
    if (!openDirectory(startDirectory, false))
        openDirectory("/", true);
    FormCreate();
}

void TForm2::FormCreate()
{
    ComboBox1->setCurrentIndex(0);
}

void TForm2::placeControls()
{
    // Positions and sizes in the pixels of the dialog's own 8-point design; where this platform's font needs
    // more room than that design gives a control, the whole dialog grows in proportion.
    struct Place
    {
        QWidget* control;
        QRect rect;
    };
    const Place places[] = {
        {DriveComboBox1, {8, 8, 169, 19}},
        {DirBox1, {8, 32, 169, 129}},
        {ComboBox1, {8, 168, 169, 21}},
        {CheckBox1, {8, 192, 113, 17}},
        {BitBtn1, {8, 216, 81, 25}},
        {BitBtn2, {96, 216, 81, 25}},
    };
    double scale = 1.0;
    for (const Place& place : places) {
        if (place.control == DirBox1)
            continue;
        QSize needed = place.control->sizeHint();
        if (auto* combo = qobject_cast<QComboBox*>(place.control)) {
            // The widest caption a combo box holds, not its hint, which counts a fixed run of characters.
            int text = 0;
            for (int item = 0; item < combo->count(); ++item)
                text = std::max(text, combo->fontMetrics().horizontalAdvance(combo->itemText(item)));
            needed.setWidth(needed.width() - combo->minimumSizeHint().width() + text);
        }
        scale = std::max(
            {scale, double(needed.height()) / place.rect.height(), double(needed.width()) / place.rect.width()});
    }
    const auto scaled = [scale](int value) { return qRound(value * scale); };
    for (const Place& place : places)
        place.control->setGeometry(
            scaled(place.rect.x()), scaled(place.rect.y()), scaled(place.rect.width()), scaled(place.rect.height()));
    // The outer 193 x 273 less a dialog frame of 4 pixels a side and a caption bar of 19; DirectoryLabel goes
    // below the buttons, and the dialog grows by its lines.
    m_labelTop = scaled(246);
    m_labelWidth = scaled(169);
    setFixedSize(scaled(185), m_labelTop);
    move(269, 203);
}

namespace {

// A path as a label shows it: broken after any "/" where it does not fit, never inside a name.
QString breakablePath(const std::string& bytes)
{
    QString shown = displayName(bytes);
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    return shown;
}

} // namespace

void TForm2::showWhatOkReads()
{
    QString text = tr("OK adds the folder:\n%1").arg(breakablePath(directory()));
    const QTreeWidgetItem* highlighted = DirBox1->currentItem();
    if (highlighted && !highlighted->data(0, OpenRole).toBool())
        text += QLatin1Char('\n')
            + tr("A double click or Enter opens \"%1\" first.").arg(highlighted->text(0));
    DirectoryLabel->setText(text);
    const int height = DirectoryLabel->heightForWidth(m_labelWidth);
    const int gap = m_labelTop - BitBtn1->geometry().bottom() - 1;
    DirectoryLabel->setGeometry(BitBtn1->x(), m_labelTop, m_labelWidth, height);
    setFixedSize(width(), m_labelTop + height + gap);
}

int TForm2::showModal()
{
    fillDrives();
    // The open directory is read afresh, so subdirectories made since the last showing appear.
    const QTreeWidgetItem* current = DirBox1->currentItem();
    const std::string highlight = current ? toBytes(current->data(0, PathRole)) : std::string();
    openDirectory(directory(), false, highlight);
    if (!answers().empty()) {
        const std::function<int(TForm2&)> answer = std::move(answers().front());
        answers().pop_front();
        const int result = answer(*this);
        done(result);
        return result;
    }
    return exec();
}

void TForm2::setNextAnswer(std::function<int(TForm2&)> answer)
{
    answers().push_back(std::move(answer));
}

void TForm2::setErrorBox(ErrorBox box)
{
    errorBox() = std::move(box);
}

void TForm2::setMountTable(std::string path)
{
    mountTable() = std::move(path);
}

std::string TForm2::directory() const
{
    const QTreeWidgetItem* item = openItem();
    return item ? toBytes(item->data(0, PathRole)) : std::string("/");
}

int TForm2::maskIndex() const
{
    return ComboBox1->currentIndex();
}

std::string TForm2::maskText() const
{
    return ComboBox1->currentText().toStdString();
}

bool TForm2::recursive() const
{
    return CheckBox1->isChecked();
}

void TForm2::restore(const std::string& directory, int maskIndex, const std::string& maskText, bool recursive)
{
    if (!directory.empty() && directory.front() == '/')
        openDirectory(directory, false);
    if (maskIndex == 0 || maskIndex == 1) {
        ComboBox1->setCurrentIndex(maskIndex);
    } else if (maskIndex == -1) {
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(QString::fromStdString(maskText));
    }
    CheckBox1->setChecked(recursive);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // Enter opens the highlighted entry; on the open directory itself it goes on to the default button, so the
    // keyboard alone can both walk the tree and confirm.
    if (watched == DirBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QTreeWidgetItem* item = DirBox1->currentItem();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && item && !item->data(0, OpenRole).toBool()) {
            DirBox1Open(item);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::DriveComboBox1Change(int index)
{
    const std::string mountPoint = toBytes(DriveComboBox1->itemData(index, MountRole));
    const std::string last = toBytes(DriveComboBox1->itemData(index, LastDirectoryRole));
    const bool opened
        = (!last.empty() && last != mountPoint && openDirectory(last, false)) || openDirectory(mountPoint, true);
    if (!opened)
        showDriveOf(directory());
}

void TForm2::DirBox1Open(QTreeWidgetItem* item)
{
    if (item)
        openDirectory(toBytes(item->data(0, PathRole)), true);
}

void TForm2::ComboBox1Edited()
{
    if (ComboBox1->currentIndex() == -1)
        return;
    // Selecting no item would empty the edit field, so the typed text and the cursor are put back.
    QLineEdit* edit = ComboBox1->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(text);
    edit->setCursorPosition(cursor);
}

bool TForm2::openDirectory(const std::string& path, bool reportFailure, const std::string& highlight)
{
    std::vector<std::string> names;
    try {
        names = vellora::listVisibleSubdirectories(path);
    } catch (const std::exception& error) {
        if (reportFailure) {
            const std::system_error* system = dynamic_cast<const std::system_error*>(&error);
            const QString reason = system ? QString::fromStdString(system->code().message()) : QString(error.what());
            const QString text = tr("Cannot open directory\n%1\n%2").arg(displayName(path), reason);
            if (errorBox())
                errorBox()(this, tr("Error"), text);
            else
                QMessageBox::critical(this, tr("Error"), text);
        }
        return false;
    }
    sortForDisplay(names);

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // The label is told once the list is whole, not for each item the rebuild passes through.
    const QSignalBlocker rebuilding(DirBox1);
    DirBox1->clear();
    auto* chain = new QTreeWidgetItem(DirBox1, {"/"});
    chain->setIcon(0, openIcon);
    chain->setData(0, PathRole, QByteArray("/"));
    std::string reached = "/";
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const std::string name = path.substr(start, end - start);
            reached = vellora::joinPath(reached, name);
            chain = new QTreeWidgetItem(chain, {displayName(name)});
            chain->setIcon(0, openIcon);
            chain->setData(0, PathRole, toByteArray(reached));
        }
        start = end + 1;
    }
    chain->setData(0, OpenRole, true);
    QTreeWidgetItem* current = chain;
    for (const std::string& name : names) {
        auto* item = new QTreeWidgetItem(chain, {displayName(name)});
        item->setIcon(0, closedIcon);
        item->setData(0, PathRole, toByteArray(vellora::joinPath(reached, name)));
        if (!highlight.empty() && item->data(0, PathRole).toByteArray() == toByteArray(highlight))
            current = item;
    }
    DirBox1->expandAll();
    DirBox1->setCurrentItem(current);
    DirBox1->scrollToItem(current);
    showDriveOf(reached);
    showWhatOkReads();
    return true;
}

void TForm2::fillDrives()
{
    std::vector<std::string> mountPoints = vellora::readMountPoints(mountTable());
    if (std::find(mountPoints.begin(), mountPoints.end(), "/") == mountPoints.end())
        mountPoints.push_back("/");
    std::sort(mountPoints.begin(), mountPoints.end());

    std::vector<std::pair<QByteArray, QVariant>> remembered;
    for (int i = 0; i < DriveComboBox1->count(); ++i)
        remembered.emplace_back(
            DriveComboBox1->itemData(i, MountRole).toByteArray(), DriveComboBox1->itemData(i, LastDirectoryRole));
    const QSignalBlocker blocker(DriveComboBox1);
    DriveComboBox1->clear();
    for (const std::string& mountPoint : mountPoints) {
        const QByteArray bytes = toByteArray(mountPoint);
        DriveComboBox1->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), displayName(mountPoint), bytes);
        const auto found = std::find_if(
            remembered.begin(), remembered.end(), [&bytes](const auto& entry) { return entry.first == bytes; });
        if (found != remembered.end())
            DriveComboBox1->setItemData(DriveComboBox1->count() - 1, found->second, LastDirectoryRole);
    }
    if (openItem())
        showDriveOf(directory());
}

void TForm2::showDriveOf(const std::string& path)
{
    int drive = -1;
    std::size_t longest = 0;
    for (int i = 0; i < DriveComboBox1->count(); ++i) {
        const std::string mountPoint = toBytes(DriveComboBox1->itemData(i, MountRole));
        if (isOn(path, mountPoint) && (drive == -1 || mountPoint.size() > longest)) {
            drive = i;
            longest = mountPoint.size();
        }
    }
    if (drive == -1)
        return;
    const QSignalBlocker blocker(DriveComboBox1);
    DriveComboBox1->setCurrentIndex(drive);
    DriveComboBox1->setItemData(drive, toByteArray(path), LastDirectoryRole);
}

QTreeWidgetItem* TForm2::openItem() const
{
    for (QTreeWidgetItem* item = DirBox1->topLevelItemCount() ? DirBox1->topLevelItem(0) : nullptr; item;) {
        if (item->data(0, OpenRole).toBool())
            return item;
        item = item->childCount() ? item->child(0) : nullptr;
    }
    return nullptr;
}
