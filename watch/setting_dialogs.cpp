// Wiring of the setting dialogs into the main window's hooks.
#include "watch/setting_dialogs.h"

#include "watch/main.h"

namespace watch {

void SettingDialogs::wire(TForm_Main& main) {
    MainHooks& h = main.hooks;
    h.show_serial_ports = [this] { serial.show(); };
    h.show_io_options = [this] { io_options.show(); };
    h.show_receiver_config = [this] { receiver_config.show(); };
    h.show_filters = [this] { filters.show(); };
    h.apply_receiver_port_settings = [&main](const ReceiverPortSettings& s) {
        apply_receiver_port_settings(main, s);
    };
    h.dialog_report = [this, earlier = std::move(h.dialog_report)](const korb::KORBPKT& pkt) {
        if (earlier)
            earlier(pkt);
        show_report(pkt);
    };
    h.enable_datum_controls = [this, earlier = std::move(h.enable_datum_controls)] {
        if (earlier)
            earlier();
        io_options.enable_datum();
    };
}

void SettingDialogs::show_report(const korb::KORBPKT& pkt) {
    serial.show_port_config(pkt);
    io_options.show_report(pkt);
    receiver_config.show_config(pkt);
    filters.show_filters(pkt);
}

} // namespace watch
