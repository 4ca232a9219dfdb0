// Another application for the paste tests, a GTK 3 one, as murmora_paste_target is a Qt one: one
// window whose focused widget is a text field ("field" and "readonly") or a button ("button").
// Prints "ready" once it has the focus and "text:<value>" whenever the field changes; stderr gets
// each of these lines again after the CLOCK_MONOTONIC time in milliseconds ("<ms> text:<value>").
//   murmora_gtk_paste_target MODE [--copy TEXT]
// With --copy, TEXT is first selected in a text view and copied to the CLIPBOARD the way Ctrl+C
// in gedit copies it (GTK's text-buffer targets besides the plain-text ones); "copied" follows
// once the X server names this program the clipboard's owner.
#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

static void say(const char* line, const char* value)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("%s%s\n", line, value);
    fflush(stdout);
    fprintf(stderr, "%lld %s%s\n", (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000, line, value);
}

static void on_text_changed(GtkEditable* field, gpointer unused)
{
    (void)unused;
    say("text:", gtk_entry_get_text(GTK_ENTRY(field)));
}

static gboolean owns_clipboard(void)
{
    return gdk_selection_owner_get_for_display(gdk_display_get_default(),
                                               gdk_atom_intern_static_string("CLIPBOARD")) != NULL;
}

static void copy_from(GtkTextView* view, const char* text)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    gtk_text_buffer_set_text(buffer, text, -1);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    g_signal_emit_by_name(view, "copy-clipboard");
    gtk_text_buffer_place_cursor(buffer, &end);
}

static gboolean ready_said;

static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer unused)
{
    (void)widget;
    (void)event;
    (void)unused;
    if (!ready_said) {
        ready_said = TRUE;
        say("ready", "");
    }
    return FALSE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    const char* mode = argc > 1 ? argv[1] : "field";
    const char* copied = argc > 3 && strcmp(argv[2], "--copy") == 0 ? argv[3] : NULL;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 160);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(field), "Typed ");
    gtk_editable_set_editable(GTK_EDITABLE(field), strcmp(mode, "readonly") != 0);
    atk_object_set_name(gtk_widget_get_accessible(field), "target field");
    g_signal_connect(field, "changed", G_CALLBACK(on_text_changed), NULL);
    gtk_box_pack_start(GTK_BOX(box), field, FALSE, FALSE, 0);
    GtkWidget* button = gtk_button_new_with_label("Button");
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    GtkWidget* document = gtk_text_view_new();
    gtk_box_pack_start(GTK_BOX(box), document, TRUE, TRUE, 0);

    GtkWidget* focus_widget = strcmp(mode, "button") == 0 ? button : field;
    g_signal_connect(focus_widget, "focus-in-event", G_CALLBACK(on_focus_in), NULL);
    gtk_widget_show_all(window);
    if (copied) {
        copy_from(GTK_TEXT_VIEW(document), copied);
        if (!owns_clipboard()) {
            fprintf(stderr, "the copy did not take the clipboard\n");
            return 1;
        }
        say("copied", "");
    }
    gtk_widget_grab_focus(focus_widget);
    // A focus grab selects an entry's whole text: put the caret at its end, as the Qt target does.
    if (focus_widget == field)
        gtk_editable_set_position(GTK_EDITABLE(field), -1);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
