#!/usr/bin/env python3
"""wmclose - sends a window the window manager's close: a WM_PROTOCOLS client message
holding WM_DELETE_WINDOW, as a window manager would on the display DISPLAY names.

    wmclose.py 0xWINDOW
"""
import sys

from Xlib import X, display, protocol


def main():
    d = display.Display()
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main())
