// SPDX-License-Identifier: GPL-3.0-or-later

// The settings the window keeps from one run to the next: each key, and what its values mean. A key added is one
// line in applySettings and one in settings; a value added to a choice is one line in its table.

#include "Form1.h"

#include "MainMenu.h"
#include "WindowSettings.h"
#include "import_dialog/Form2.h"

#include <QGuiApplication>
#include <QScreen>

#include <string_view>
#include <utility>
#include <vector>

using namespace vellora;
using namespace vellora::app;

namespace {

// Pairs the text kept in the settings with the value it stands for. applySettings and settings()
// use the same table, so a text changed here no longer matches what an earlier run stored.
template<class Value> using Names = std::vector<std::pair<std::string_view, Value>>;

const Names<TitleOrder>& titleOrders()
{
    // Built on the first call and shared by reference from then on.
    static const Names<TitleOrder> names {
        {"author-first", TitleOrder::AuthorFirst},
        {"name-first", TitleOrder::NameFirst},
        {"automatic", TitleOrder::Automatic},
        {"smart", TitleOrder::Smart},
    };
    return names;
}

const Names<HtmlDetection>& htmlDetections()
{
    static const Names<HtmlDetection> names {
        {"none", HtmlDetection::Off},
        {"any-tag", HtmlDetection::AnyTag},
        {"html-prefix", HtmlDetection::HtmlPrefix},
        {"html-tag", HtmlDetection::HtmlTag},
    };
    return names;
}

const Names<TitleEncoding>& titleEncodings()
{
    static const Names<TitleEncoding> names {
        {"dos", TitleEncoding::Dos},
        {"windows", TitleEncoding::Windows},
        {"koi8-r", TitleEncoding::Koi8r},
        {"auto", TitleEncoding::Auto},
    };
    return names;
}

// The smallest window kept: a smaller one is taken for a damaged value.
constexpr int kMinimumSide = 100;

// Any overlap is enough, so a window partly off the edge keeps its place. With one screen whose
// available area is 1920 wide from x 0, a window 800 wide passes at x -799 but not at x -800.
bool onAScreen(const QRect& place)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableVirtualGeometry().intersects(place))
            return true;
    return false;
}

} // namespace

void TForm1::applySettings(const WindowSettings& settings)
{
    // Width and height count only as a pair: 800 by 99 changes neither, while 100 by 100 is
    // accepted.
    const std::optional<int> width = settings.integer("window-width");
    const std::optional<int> height = settings.integer("window-height");
    if (width && height && *width >= kMinimumSide && *height >= kMinimumSide)
        resize(*width, *height);
    // Comes after the resize because the overlap check uses size(), which must already be the
    // restored one.
    const std::optional<int> x = settings.integer("window-x");
    const std::optional<int> y = settings.integer("window-y");
    // A place on no screen now (a monitor unplugged since) keeps the first place.
    if (x && y && onAScreen(QRect(QPoint(*x, *y), size())))
        move(*x, *y);
    // Set after the size and place, so that those become what the window goes back to. A false or
    // missing value does not undo a maximized state.
    if (settings.boolean("window-maximized").value_or(false))
        setWindowState(windowState() | Qt::WindowMaximized);

    // Starts from what the menus hold, so a key that is missing or not understood leaves its
    // option unchanged.
    RecognitionSettings options = m_mainMenu->settings();
    options.titleOrder = settings.choice("title-order", titleOrders()).value_or(options.titleOrder);
    options.htmlDetection = settings.choice("html-detection", htmlDetections()).value_or(options.htmlDetection);
    options.titleEncoding = settings.choice("title-encoding", titleEncodings()).value_or(options.titleEncoding);
    options.htmlAlwaysWindows = settings.boolean("html-always-windows").value_or(options.htmlAlwaysWindows);
    m_mainMenu->apply(options);

    // Must be stored before setForm2 is called, which reads m_settings. The copy also serves a
    // dialog made later and is the base of settings().
    m_settings = std::make_unique<WindowSettings>(settings);
    if (m_form2)
        setForm2(m_form2);
}

// The dialog and the settings may arrive in either order: whichever comes second triggers the
// restore. With only one of them there, the pointer is just recorded.
void TForm1::setForm2(TForm2* form2)
{
    m_form2 = form2;
    if (!m_form2 || !m_settings)
        return;
    const WindowSettings& settings = *m_settings;
    // A missing folder is passed as empty text, while the other three fall back to what the dialog
    // holds now.
    m_form2->restore(settings.text("add-directory-folder").value_or(std::string()),
        settings.integer("add-directory-mask-index").value_or(m_form2->maskIndex()),
        settings.text("add-directory-mask").value_or(m_form2->maskText()),
        settings.boolean("add-directory-recursive").value_or(m_form2->recursive()));
}

WindowSettings TForm1::settings() const
{
    // Starting from the applied settings carries over keys not written below, such as the
    // add-directory ones when no dialog was made in this run.
    WindowSettings settings = m_settings ? *m_settings : WindowSettings {};
    // A maximized window keeps the place and size it goes back to.
    const bool maximized = isMaximized();
    const QRect place = maximized ? normalGeometry() : QRect(pos(), size());
    settings.setInteger("window-x", place.x());
    settings.setInteger("window-y", place.y());
    settings.setInteger("window-width", place.width());
    settings.setInteger("window-height", place.height());
    settings.setBoolean("window-maximized", maximized);

    const RecognitionSettings options = m_mainMenu->settings();
    settings.setChoice("title-order", options.titleOrder, titleOrders());
    settings.setChoice("html-detection", options.htmlDetection, htmlDetections());
    settings.setChoice("title-encoding", options.titleEncoding, titleEncodings());
    settings.setBoolean("html-always-windows", options.htmlAlwaysWindows);

    if (m_form2) {
        settings.setText("add-directory-folder", m_form2->directory());
        settings.setInteger("add-directory-mask-index", m_form2->maskIndex());
        settings.setText("add-directory-mask", m_form2->maskText());
        settings.setBoolean("add-directory-recursive", m_form2->recursive());
    }
    return settings;
}
