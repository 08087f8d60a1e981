/*
 * Runs one X Direct Save drag at a time from a GTK widget. StartDirectSaveDrag allocates the drag
 * state, connects four signal handlers and starts the GTK drag. drag-begin writes the suggested
 * name on the source window. drag-data-get reads back the URI that the receiver wrote there and
 * answers whether the source will save. drag-end, or a failed start, runs Finish, which frees the
 * state and calls onDrop later when a folder was given.
 */
#include "dragdrop/XdsDragSource.h"

#include <gtk/gtk.h>
#include <memory>
#include <wx/app.h>

#include "dragdrop/FileLists.h"

namespace {

// Info numbers tell drag-data-get which target the receiver asked for.
constexpr guint DirectSaveInfo = 1;
constexpr guint MarkerInfo = 2;

// The state of the one drag that runs.
struct CDrag {
    GtkWidget* widget = nullptr;
    std::string suggestedName;
    std::function<void(const std::wstring&)> onDrop;
    std::optional<std::wstring> folder;
    gulong handlers[4] = {};
    GtkWidget* icon = nullptr;
};
// Non-null while a drag runs. A second StartDirectSaveDrag is refused until Finish clears it.
CDrag* running = nullptr;

GdkAtom DirectSaveAtom() {
    return gdk_atom_intern_static_string("XdndDirectSave0");
}

GdkAtom TextPlainAtom() {
    return gdk_atom_intern_static_string("text/plain");
}

void OnBegin(GtkWidget*, GdkDragContext* context, gpointer data) {
    auto* drag = static_cast<CDrag*>(data);
    // On the drag's own window, which the file manager looks at: the name,
    // terminated.
    GdkWindow* window = gdk_drag_context_get_source_window(context);
    // The zero byte is part of the written value, so the property ends in a terminator.
    const std::string name = drag->suggestedName + '\0';
    gdk_property_change(window, DirectSaveAtom(), TextPlainAtom(), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(name.data()),
                        static_cast<gint>(name.size()));
    if (drag->icon) {
        gtk_drag_set_icon_widget(context, drag->icon, -8, -8);
    }
}

void OnDataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint info, guint,
               gpointer data) {
    auto* drag = static_cast<CDrag*>(data);
    if (info != DirectSaveInfo) {
        return; // the marker carries nothing
    }
    GdkWindow* window = gdk_drag_context_get_source_window(context);
    GdkAtom type = nullptr;
    gint format = 0;
    gint length = 0;
    guchar* value = nullptr;
    std::string uri;
    if (gdk_property_get(window, DirectSaveAtom(), TextPlainAtom(), 0, 4096, FALSE, &type, &format,
                         &length, &value) &&
        value) {
        uri.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(length));
        g_free(value);
    }
    drag->folder = FolderOfDirectSaveUri(uri);
    // "S": the source saves the files itself; "E": it cannot.
    const guchar answer = drag->folder ? 'S' : 'E';
    // One byte in format 8, under the target that was asked for.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, &answer, 1);
}

void Finish(CDrag* drag, GdkDragContext* context) {
    if (context) {
        // The name property is removed together with the drag.
        gdk_property_delete(gdk_drag_context_get_source_window(context), DirectSaveAtom());
    }
    for (gulong handler : drag->handlers) {
        if (handler) {
            // Disconnecting matters: a later drag on the same widget would otherwise call these
            // handlers with freed state.
            g_signal_handler_disconnect(drag->widget, handler);
        }
    }
    if (drag->icon) {
        gtk_widget_destroy(drag->icon);
    }
    // Owning the state here frees it when Finish returns, after running is cleared.
    std::unique_ptr<CDrag> owned(drag);
    if (running == drag) {
        running = nullptr;
    }
    if (owned->folder && wxTheApp) {
        // After the drag: the download asks questions and shows progress.
        wxTheApp->CallAfter([onDrop = owned->onDrop, folder = *owned->folder] { onDrop(folder); });
    }
}

void OnEnd(GtkWidget*, GdkDragContext* context, gpointer data) {
    Finish(static_cast<CDrag*>(data), context);
}

gboolean OnFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
    // Returning FALSE leaves the failure to GTK's default handling.
    return FALSE; // "drag-end" follows and cleans up
}

GtkWidget* DragIcon(const wxString& iconName, const wxString& text) {
    // A popup window serves as the drag icon. Finish destroys it.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_container_add(GTK_CONTAINER(box),
                      gtk_image_new_from_icon_name(iconName.utf8_str(), GTK_ICON_SIZE_DND));
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new(text.utf8_str()));
    gtk_widget_show_all(box);
    return window;
}

} // namespace

bool StartDirectSaveDrag(wxWindow* from, const wxString& iconName, const wxString& text,
                         const wxString& suggestedName,
                         std::function<void(const std::wstring& folder)> onDrop) {
    GtkWidget* widget = from ? static_cast<GtkWidget*>(from->GetHandle()) : nullptr;
    if (!widget || running) {
        return false;
    }
    auto* drag = new CDrag;
    drag->widget = widget;
    drag->suggestedName = suggestedName.utf8_string();
    drag->onDrop = std::move(onDrop);
    drag->icon = DragIcon(iconName, text);
    const GtkTargetEntry entries[] = {
        {const_cast<gchar*>("XdndDirectSave0"), 0, DirectSaveInfo},
        {const_cast<gchar*>("Quarn_CFM"), GTK_TARGET_SAME_APP, MarkerInfo},
    };
    GtkTargetList* targets = gtk_target_list_new(entries, 2);
    drag->handlers[0] = g_signal_connect(widget, "drag-begin", G_CALLBACK(OnBegin), drag);
    drag->handlers[1] = g_signal_connect(widget, "drag-data-get", G_CALLBACK(OnDataGet), drag);
    drag->handlers[2] = g_signal_connect(widget, "drag-end", G_CALLBACK(OnEnd), drag);
    drag->handlers[3] = g_signal_connect(widget, "drag-failed", G_CALLBACK(OnFailed), drag);
    // running is set before the drag begins, because drag-begin may run inside
    // gtk_drag_begin_with_coordinates.
    running = drag;
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    // Without a context no drag-end will come, so Finish cleans up here without touching any
    // window property.
    if (!context) {
        Finish(drag, nullptr);
        return false;
    }
    return true;
}
