// A form: a window of the monitor that owns its controls as named members.
#pragma once

#include "control.h"

#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The front end listens to every form it shows.
class FormObserver {
public:
    virtual ~FormObserver() = default;
    virtual void control_changed(Control& c, std::uint32_t props) = 0;
    virtual void form_changed(Form& f, std::uint32_t props) = 0; // caption, visibility, size
    virtual void bring_to_front(Form&) {}
};

// How a form shown modally ended; None while it is still open.
enum class ModalResult : std::uint8_t { None, OK, Cancel };

class Form {
public:
    explicit Form(std::string_view name);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    void set_caption(std::string_view c);
    int client_width() const { return width_; }
    int client_height() const { return height_; }
    void set_client_size(int w, int h);
    bool visible() const { return visible_; }
    // Shows the form, or brings it forward when it is already shown.
    void show();
    void hide();
    // The user closed the window (close box or a Close button): runs on_close, then hides
    // unless the handler cancelled by clearing allow.
    void user_close();
    std::function<void(bool& allow)> on_close;

    // A form shown modally (ModalFormService) ends when a handler sets a result; closing it
    // from the window's close box ends it with Cancel.
    ModalResult modal_result() const { return modal_result_; }
    void set_modal_result(ModalResult r) { modal_result_ = r; }

    // Every control in creation order; search by name (tests, the front end, diagnostics).
    const std::vector<Control*>& controls() const { return controls_; }
    Control* find(std::string_view name) const;
    template <typename T> T* find_as(std::string_view name) const {
        return dynamic_cast<T*>(find(name));
    }
    // The top-level items of the form's main menu, in order.
    const std::vector<MenuItem*>& menu() const { return menu_; }
    void add_to_main_menu(MenuItem& m) { menu_.push_back(&m); }

    void set_observer(FormObserver* o) { observer_ = o; }
    FormObserver* observer() const { return observer_; }

private:
    friend class Control;
    void add(Control& c);
    void notify(Control& c, std::uint32_t props);

    std::string name_;
    std::string caption_;
    int width_ = 0, height_ = 0;
    bool visible_ = false;
    ModalResult modal_result_ = ModalResult::None;
    std::vector<Control*> controls_;
    std::vector<MenuItem*> menu_;
    FormObserver* observer_ = nullptr;
};

} // namespace ui
