/* Sends a window of the X server in DISPLAY what a user's keyboard or window
 * manager would: a key press and release, or the request to close.
 *
 *   xsend NAME key KEYSYM     (Escape, space, Right, ...)
 *   xsend NAME close
 *
 * Exit status 0 when sent, 1 when there is no such window or no server. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static Window find(Display* d, Window w, const char* name) {
    char* title = NULL;
    if (XFetchName(d, w, &title) && title) {
        const int same = strcmp(title, name) == 0;
        XFree(title);
        if (same) return w;
    }
    Window root, parent, *children = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

static void key(Display* d, Window w, int type, KeyCode code) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = code;
    e.xkey.same_screen = True;
    e.xkey.time = CurrentTime;
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: xsend NAME key KEYSYM | xsend NAME close\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    const Window w = find(d, DefaultRootWindow(d), argv[1]);
    if (!w) return 1;
    if (strcmp(argv[2], "close") == 0) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    } else if (strcmp(argv[2], "key") == 0 && argc == 4) {
        const KeySym sym = XStringToKeysym(argv[3]);
        if (sym == NoSymbol) return 2;
        /* A window only takes keys while it has the focus; no window manager
         * gives it one here. */
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        const KeyCode code = XKeysymToKeycode(d, sym);
        key(d, w, KeyPress, code);
        key(d, w, KeyRelease, code);
    } else {
        return 2;
    }
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
