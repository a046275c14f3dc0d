/*
 * Builds dialogs as in-memory item lists and runs them as a prompt on the terminal. The add_ calls
 * append items in tab order. open() reads the checkbox booleans and records the layout. command()
 * turns a pressed id into either the id the dialog ends with or nothing while it stays open.
 * show_dialog reads terminal lines, maps each non-blank character to a button or checkbox by its
 * '&' letter, and feeds command(). Checkboxes write through the caller's bool pointers, so those
 * must outlive the dialog.
 */
#include "zu/AssertDialog.h"

#include "zu_private/platform/Console.h"

#include <cctype>

namespace zu {

// --- the template and its behaviour ------------------------------------------------

void CustomWinDialogBox::add_button(uint16_t id, std::string text, DialogRect at, std::function<bool()> handler,
                                    bool isDefault)
{
    // The handler is stored only when set; a button without one falls through to the final return
    // in command() and ends the dialog at once.
    items.push_back({DialogItemKind::button, id, at, std::move(text), isDefault});
    if (handler)
        handlers_.push_back({id, std::move(handler)});
}

void CustomWinDialogBox::add_checkbox(uint16_t id, std::string text, DialogRect at, bool* value)
{
    items.push_back({DialogItemKind::checkbox, id, at, std::move(text)});
    // A null value pointer gives a box that starts unchecked and never writes back.
    checkboxes_.push_back({id, value, value && *value});
}

void CustomWinDialogBox::add_text(uint16_t id, std::string text, DialogRect at)
{
    items.push_back({DialogItemKind::text, id, at, std::move(text)});
}

void CustomWinDialogBox::add_label(uint16_t id, std::string text, DialogRect at)
{
    items.push_back({DialogItemKind::label, id, at, std::move(text)});
}

void CustomWinDialogBox::open()
{
    // Re-reading the booleans here means a reopened dialog shows what the caller stored since
    // add_checkbox.
    for (Checkbox& box : checkboxes_)
        box.checked = box.value && *box.value;
    // The template size becomes the reference that resize() scales against.
    client_ = {rect.width, rect.height};
    laid_out_.clear();
    for (const DialogItem& item : items)
        laid_out_.push_back(item.rect);
}

void CustomWinDialogBox::resize(DialogSize client)
{
    // Returns when open() has not run or items were added after it; the zero check also keeps the
    // divisions below from dividing by zero.
    if (client_.width <= 0 || client_.height <= 0 || laid_out_.size() != items.size())
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        // The 64-bit product avoids int overflow. Example: x=100 with a recorded width of 400 and
        // a new width of 600 gives 100*600/400 = 150.
        items[i].rect.x = static_cast<int>(int64_t(laid_out_[i].x) * client.width / client_.width);
        items[i].rect.y = static_cast<int>(int64_t(laid_out_[i].y) * client.height / client_.height);
    }
}

std::optional<uint16_t> CustomWinDialogBox::command(uint16_t id)
{
    // Cancel ends the dialog even when it has no Cancel item.
    if (id == DIALOG_ID_CANCEL)
        return id;
    // Checkboxes are matched before buttons, and a toggle never ends the dialog.
    for (Checkbox& box : checkboxes_) {
        if (box.id == id) {
            box.checked = !box.checked;
            if (box.value)
                *box.value = box.checked;
            return std::nullopt;
        }
    }
    const DialogItem* item = find(id);
    // Ids of text items, labels or unknown ids are ignored and the dialog stays open.
    if (!item || item->kind != DialogItemKind::button)
        return std::nullopt;
    for (ClickHandler& click : handlers_) {
        if (click.id == id) {
            // Help's handler returns false, which keeps the window open.
            if (click.handler())
                return id;
            return std::nullopt;
        }
    }
    return id;
}

bool CustomWinDialogBox::checked(uint16_t id) const
{
    for (const Checkbox& box : checkboxes_)
        if (box.id == id)
            return box.checked;
    // An id with no checkbox reads as unchecked.
    return false;
}

const DialogItem* CustomWinDialogBox::find(uint16_t id) const
{
    for (const DialogItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// --- placing dialogs on the screen -------------------------------------------------

std::optional<DialogSize> screen_dialog_units()
{
    // The terminal's cells: a cell is 4 dialog units wide and 8 high.
    unsigned columns = 0;
    unsigned rows = 0;
    if (!platform::terminal_size(&columns, &rows))
        return std::nullopt;
    // Example: an 80x24 terminal gives 320x192 dialog units.
    return DialogSize{static_cast<int>(columns) * 4, static_cast<int>(rows) * 8};
}

DialogRect centred_dialog_rect(DialogSize screen, double fx, double fy)
{
    DialogRect r;
    r.width = static_cast<int>(screen.width * fx);
    r.height = static_cast<int>(screen.height * fy);
    // Example: a 320x192 screen with fractions 0.5 gives a 160x96 rectangle at (80,48).
    r.x = (screen.width - r.width) / 2;
    r.y = (screen.height - r.height) / 2;
    return r;
}

std::optional<DialogRect> centred_dialog_rect(double fx, double fy)
{
    const std::optional<DialogSize> screen = screen_dialog_units();
    if (!screen)
        return std::nullopt;
    return centred_dialog_rect(*screen, fx, fy);
}

// --- the assertion window and its help ------------------------------------------------

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 14;
constexpr int kCheckboxWidth = 50;
constexpr int kCheckboxHeight = 8;

// A button of the standard size centred on x.
DialogRect button_at(int centre, int y)
{
    // The button spans centre-37 to centre+38, the 75 units of kButtonWidth.
    return {centre - 37, y, kButtonWidth, kButtonHeight};
}

CustomWinDialogBox dialog_with_text(DialogSize screen, const char* title, const char* text)
{
    CustomWinDialogBox d;
    d.title = title ? title : "";
    d.rect = centred_dialog_rect(screen, 0.5, 0.5);
    // Leaves a 7-unit margin and 35 units at the bottom for the button row at h-21.
    d.add_text(0, text ? text : "", {7, 7, d.rect.width - 14, d.rect.height - 35});
    return d;
}

} // namespace

const char* const assert_help_text =
    "This is help for the custom Quarvex assertion window.\n"
    "\n"
    "WHEN IS IT SHOWN?\n"
    "The window opens when the condition of one of the library's assertion macros fails. A failure is "
    "reported even when the application would not crash because of it. The same information is written "
    "to the log as an error.\n"
    "\n"
    "BUTTONS\n"
    "Abort (the default): stops the application through the run-time library's abort.\n"
    "Retry (Debug break): when no debugger is attached, tries to attach one automatically (enable "
    "just-in-time native debugging in your debugger for this; where no debugger can be launched, attach "
    "one to the process yourself before choosing Retry), then triggers a debug break. Look down the call "
    "stack for the failed assertion macro.\n"
    "Ignore: skips this failure once. With checked boxes it also creates a skip rule: all checked fields "
    "are compared with every later failed assertion, and one that matches them opens no window but still "
    "writes the error to the log.\n"
    "Help: shows this help.\n"
    "\n"
    "EXAMPLES\n"
    "Location only: failures at the same file and line are skipped.\n"
    "Location and Function: failures at the same file, line and function are skipped; the same line in "
    "another template specialisation is not.\n"
    "Function only: every assertion in the same function is skipped, also in other source files.\n"
    "\n"
    "KEYBOARD\n"
    "Every button and checkbox has an underlined letter: Alt and that letter presses it. At a prompt on "
    "the terminal, type the letters (several may share one line) and Enter.\n";

CustomWinDialogBox makeAssertDialog(DialogSize screen, const char* title, const char* text, bool* location,
                                    bool* function, bool* message, bool* callstack)
{
    CustomWinDialogBox d = dialog_with_text(screen, title, text);
    d.beep = true;
    d.beep_type = MB_ICONHAND;
    const int w = d.rect.width;
    const int h = d.rect.height;
    // Button centres sit at sevenths of the width: with w=160, Abort is at 22, Retry at 45, Ignore
    // at 68 and Help at 137.
    const int column = 3 * w / 7;
    // Items in tab order, which is also the order a prompt shows them in.
    d.add_button(DIALOG_ID_ABORT, "&Abort", button_at(w / 7, h - 21), {}, true);
    d.add_button(DIALOG_ID_RETRY, "&Retry (Debug break)", button_at(2 * w / 7, h - 21));
    d.add_button(DIALOG_ID_IGNORE, "&Ignore", button_at(column, h - 21));
    d.add_label(0, "with same", {column + 38, h - 21, 30, 30});
    // Location and Function are always offered; Message and Callstack are offered only when their
    // pointers are given.
    d.add_checkbox(DIALOG_ID_LOCATION, "&Location", {column + 68, h - 22, kCheckboxWidth, kCheckboxHeight}, location);
    d.add_checkbox(DIALOG_ID_FUNCTION, "&Function", {column + 68, h - 14, kCheckboxWidth, kCheckboxHeight}, function);
    if (message)
        d.add_checkbox(DIALOG_ID_MESSAGE, "&Message", {column + 118, h - 22, kCheckboxWidth, kCheckboxHeight}, message);
    if (callstack)
        d.add_checkbox(DIALOG_ID_CALLSTACK, "&Callstack", {column + 118, h - 14, kCheckboxWidth, kCheckboxHeight},
                       callstack);
    // The handler captures screen by value and runs a nested show_dialog. It returns false, so the
    // assertion window stays open and is reprinted whole.
    d.add_button(DIALOG_ID_HELP, "&Help", button_at(6 * w / 7, h - 21), [screen] {
        CustomWinDialogBox help = make_message_dialog(screen, "Assertion window help", assert_help_text, "&Ok");
        show_dialog(help);
        return false;
    });
    return d;
}

std::optional<CustomWinDialogBox> makeAssertDialog(const char* title, const char* text, bool* location,
                                                   bool* function, bool* message, bool* callstack)
{
    const std::optional<DialogSize> screen = screen_dialog_units();
    if (!screen)
        return std::nullopt;
    return makeAssertDialog(*screen, title, text, location, function, message, callstack);
}

CustomWinDialogBox make_message_dialog(DialogSize screen, const char* title, const char* text, const char* button)
{
    CustomWinDialogBox d = dialog_with_text(screen, title, text);
    d.add_button(DIALOG_ID_OK, button ? button : "&Ok", button_at(d.rect.width / 2, d.rect.height - 21), {}, true);
    return d;
}

// --- the prompt ----------------------------------------------------------------------

namespace {

constexpr char kEscape = 0x1b;

void put(const std::string& text)
{
    platform::write_terminal(text.data(), text.size());
}

// The letter after '&', lower-cased; 0 when there is none.
char shortcut(const std::string& text)
{
    // "&&" is a literal ampersand and is stepped over, and a trailing '&' has no letter. Example:
    // "&&Save &As" gives 'a'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
            ++i;
        }
    }
    return 0;
}

// The text with its shortcut letter underlined ("&&" is a plain '&').
std::string shown(const std::string& text, bool underline)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone trailing '&' is copied as it stands.
        if (text[i] != '&' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        ++i;
        if (text[i] != '&' && underline) {
            // SGR 4 starts the underline and SGR 24 ends it.
            out += "\x1b[4m";
            out += text[i];
            out += "\x1b[24m";
        } else {
            out += text[i];
        }
    }
    return out;
}

const DialogItem* default_button(const CustomWinDialogBox& d)
{
    for (const DialogItem& item : d.items)
        if (item.kind == DialogItemKind::button && item.default_button)
            return &item;
    return nullptr;
}

void put_controls(const CustomWinDialogBox& d)
{
    std::string line;
    // In tab order.
    for (const DialogItem& item : d.items) {
        // Text items are printed by put_dialog above, not on the control line.
        if (item.kind == DialogItemKind::text)
            continue;
        if (!line.empty())
            line += "  ";
        switch (item.kind) {
        case DialogItemKind::button: line += "[" + shown(item.text, true) + "]"; break;
        case DialogItemKind::checkbox: line += (d.checked(item.id) ? "[x] " : "[ ] ") + shown(item.text, true); break;
        default: line += shown(item.text, true); break;
        }
    }
    line += "\n";
    // Enter alone presses this button; its name is shown without the underline.
    const DialogItem* fallback = default_button(d);
    line += "Type the underlined letter and Enter";
    if (fallback)
        line += " (Enter alone: " + shown(fallback->text, false) + ")";
    line += ": ";
    put(line);
}

void put_dialog(const CustomWinDialogBox& d)
{
    // The rule has as many '=' as the title has bytes.
    std::string page = "\n" + d.title + "\n" + std::string(d.title.size(), '=') + "\n";
    for (const DialogItem& item : d.items) {
        if (item.kind != DialogItemKind::text)
            continue;
        page += item.text;
        // page starts with the title lines, so back() always has a character.
        if (page.back() != '\n')
            page += '\n';
    }
    page += '\n';
    put(page);
    put_controls(d);
}

const DialogItem* by_shortcut(const CustomWinDialogBox& d, char c)
{
    const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const DialogItem& item : d.items)
        if ((item.kind == DialogItemKind::button || item.kind == DialogItemKind::checkbox) && shortcut(item.text) == key)
            return &item;
    return nullptr;
}

} // namespace

std::optional<uint16_t> show_dialog(CustomWinDialogBox& d)
{
    // Without a terminal, nothing is shown and open() is not called.
    if (!platform::interactive_terminal())
        return std::nullopt;
    d.open();
    if (d.beep)
        put("\a");
    put_dialog(d);
    for (;;) {
        char line[256];
        // A failed read or the end of input counts as Cancel.
        if (!platform::read_terminal_line(line, sizeof line))
            return d.command(DIALOG_ID_CANCEL);
        bool typed = false;
        bool whole = false; // a button stayed open: its window came in between
        // Letters run in order, so "lf" toggles Location and then Function. A button that ends the
        // dialog returns at once, and the letters after it are dropped.
        for (const char* p = line; *p; ++p) {
            // Escape cancels even after earlier letters on the line; the boxes they toggled keep
            // their stored state.
            if (*p == kEscape)
                return d.command(DIALOG_ID_CANCEL);
            if (*p == ' ' || *p == '\t')
                continue;
            typed = true;
            const DialogItem* item = by_shortcut(d, *p);
            // Unknown letters still count as typed, so such a line does not press the default
            // button.
            if (!item)
                continue;
            // The kind is read before command() so that the check below does not touch the item
            // after its handler has run.
            const DialogItemKind kind = item->kind;
            if (const std::optional<uint16_t> end = d.command(item->id))
                return end;
            whole |= kind == DialogItemKind::button;
        }
        // A blank line presses the default button; without a handler, that button ends the dialog
        // at once.
        if (!typed) {
            if (const DialogItem* fallback = default_button(d)) {
                if (const std::optional<uint16_t> end = d.command(fallback->id))
                    return end;
                whole = true;
            }
        }
        // After a button stayed open, such as Help, whose own window came in between, the whole
        // dialog is printed again; after toggles alone, only the control line is, with the new [x]
        // marks.
        if (whole)
            put_dialog(d);
        else
            put_controls(d);
    }
}

} // namespace zu
