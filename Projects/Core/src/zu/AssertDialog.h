// The dialogs of the assertion machinery: a dialog template built in memory
// (title, place and size, then the items) with its behaviour (checkboxes that
// write back into booleans, click handlers, controls that keep their
// proportions when the dialog is resized), the layout of the assertion
// window, and the modal loop that shows a dialog as a prompt on the terminal.
//
// Positions and sizes are in dialog units: a quarter of the average
// character width horizontally, an eighth of the character height
// vertically.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zu {

struct DialogSize {
    int width = 0;
    int height = 0;
    bool operator==(const DialogSize&) const = default;
};

struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DialogRect&) const = default;
};

enum class DialogItemKind : uint8_t {
    button,
    checkbox,
    text,  // read-only, multi-line, bordered, with a vertical scroll bar
    label, // static text, centred
};

// Command ids with a fixed meaning.
enum DialogId : uint16_t {
    DIALOG_ID_OK = 1,
    DIALOG_ID_CANCEL = 2, // Escape or the close box
    DIALOG_ID_ABORT = 3,
    DIALOG_ID_RETRY = 4,
    DIALOG_ID_IGNORE = 5,
    DIALOG_ID_HELP = 9,
    DIALOG_ID_LOCATION = 1001,
    DIALOG_ID_FUNCTION = 1002,
    DIALOG_ID_MESSAGE = 1003,
    DIALOG_ID_CALLSTACK = 1004,
};

inline constexpr uint32_t MB_ICONHAND = 16;

struct DialogItem {
    DialogItemKind kind;
    uint16_t id;
    DialogRect rect;
    std::string text; // UTF-8; '&' marks the shortcut letter that follows it
    bool default_button = false;
};

class CustomWinDialogBox {
public:
    // --- the template ---
    std::string title;
    DialogRect rect; // the dialog's place and size
    std::vector<DialogItem> items;
    bool beep = false;
    uint32_t beep_type = 0;

    // A handler runs when its button is pressed; true ends the dialog with
    // the button's id, false keeps it open. A button without one ends the
    // dialog at once.
    void add_button(uint16_t id, std::string text, DialogRect at, std::function<bool()> handler = {},
                    bool isDefault = false);
    // The box starts as *value says and writes its state back into it.
    void add_checkbox(uint16_t id, std::string text, DialogRect at, bool* value);
    void add_text(uint16_t id, std::string text, DialogRect at);
    void add_label(uint16_t id, std::string text, DialogRect at);

    // --- the behaviour ---

    // On opening: sets every checkbox from its boolean and records the
    // client size and the rectangle of every item.
    void open();

    // Moves every item to its recorded position scaled by the new client
    // size over the recorded one; sizes stay.
    void resize(DialogSize client);

    // A command: Cancel ends the dialog with DIALOG_ID_CANCEL; a checkbox
    // flips and stores its state; a button runs its handler. Answers the id
    // the dialog ends with, or nothing while it stays open.
    std::optional<uint16_t> command(uint16_t id);

    bool checked(uint16_t id) const;
    const DialogItem* find(uint16_t id) const;

private:
    struct ClickHandler {
        uint16_t id;
        std::function<bool()> handler;
    };
    struct Checkbox {
        uint16_t id;
        bool* value;
        bool checked;
    };

    std::vector<ClickHandler> handlers_;
    std::vector<Checkbox> checkboxes_;
    std::vector<DialogRect> laid_out_;
    DialogSize client_;
};

// The screen in dialog units; nothing when there is no screen to measure.
std::optional<DialogSize> screen_dialog_units();

// A rectangle of the given fractions of the screen, centred on it.
std::optional<DialogRect> centred_dialog_rect(double fx, double fy);
DialogRect centred_dialog_rect(DialogSize screen, double fx, double fy);

// The assertion window: the text, Abort (default), Retry (Debug break),
// Ignore and Help, and the checkboxes that choose the fields of a skip rule.
// A null message or callstack pointer leaves that checkbox out. Nothing when
// there is no screen to place it on.
std::optional<CustomWinDialogBox> makeAssertDialog(const char* title, const char* text, bool* location,
                                                   bool* function, bool* message, bool* callstack);
CustomWinDialogBox makeAssertDialog(DialogSize screen, const char* title, const char* text, bool* location,
                                    bool* function, bool* message, bool* callstack);

// A window of the same size and place with a text and one button ("&Ok").
CustomWinDialogBox make_message_dialog(DialogSize screen, const char* title, const char* text, const char* button);

// The text of the assertion window's help.
extern const char* const assert_help_text;

// Shows the dialog modally and answers the id it ended with; nothing when it
// cannot be shown. It is shown as a prompt on the terminal when standard
// input and standard error are both terminals.
std::optional<uint16_t> show_dialog(CustomWinDialogBox& dialog);

} // namespace zu
