/*
 * Watches the desktop background setting through GSettings. Opening a watch first makes sure that
 * the schema and its key exist, then connects a handler that does no more than raise a flag.
 * Asking for a change runs the main context, so that waiting signals reach the handler, and then
 * hands over the flag and clears it.
 */
#include "platform/DesktopPicture.h"

#include <gio/gio.h>

#include "platform/GtkSession.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";
constexpr const char* kPictureKey = "picture-uri";

class GSettingsPictureWatch final : public DesktopPictureWatch {
public:
    explicit GSettingsPictureWatch(GSettingsSchema* schema) : m_Settings(g_settings_new_full(schema, nullptr, nullptr)) {
        g_signal_connect(m_Settings, "changed::picture-uri", G_CALLBACK(&GSettingsPictureWatch::OnChanged), this);
        // GSettings reports changes only of keys that have been read.
        Picture();
    }
    ~GSettingsPictureWatch() override {
        // The handler holds a plain pointer to this object. It is disconnected first because
        // another reference could keep the settings object alive and signalling after the watch is
        // gone.
        g_signal_handlers_disconnect_by_data(m_Settings, this);
        g_object_unref(m_Settings);
    }

    std::wstring Picture() override {
        gchar* uri = g_settings_get_string(m_Settings, kPictureKey);
        std::wstring picture = uri ? DecodeUtf8(uri) : std::wstring();
        g_free(uri);
        return picture;
    }

    bool TakeChangeNotice() override {
        // Change signals arrive through the default main context.
        PumpMainContext();
        // Several writes between two calls count as one notice.
        const bool changed = m_bChanged;
        m_bChanged = false;
        return changed;
    }

private:
    static void OnChanged(GSettings*, gchar*, gpointer self) { static_cast<GSettingsPictureWatch*>(self)->m_bChanged = true; }

    GSettings* m_Settings;
    bool m_bChanged = false;
};

}  // namespace

std::unique_ptr<DesktopPictureWatch> OpenDesktopPictureWatch() {
    // g_settings_new would end the process for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kBackgroundSchema, TRUE);
    if (!schema) return nullptr;
    std::unique_ptr<DesktopPictureWatch> watch;
    // Reading a key that the schema lacks is a fatal error in GSettings, so without the key the
    // answer stays null.
    if (g_settings_schema_has_key(schema, kPictureKey)) watch = std::make_unique<GSettingsPictureWatch>(schema);
    // The settings object holds a reference of its own, so the one from the lookup is released
    // either way.
    g_settings_schema_unref(schema);
    return watch;
}

}  // namespace platform
