#!/usr/bin/env python3
"""Writes demo/network/KORVEL.DAT, the demo network's data file, from the
readable text below: CR LF line ends, single bytes of code page 437. In the
text, {FILE} stands for byte 0xAD (the saved form's file name in a page, and
the key of the page shown after saving); "~" is the version placeholder.

Usage: make-data-file.py [OUTPUT]   (default: demo/network/KORVEL.DAT)
"""
import os
import sys

TEXT = r"""NODELIST.KVN
Korvel Net - Zone 77 Member Desk
A About Korvel Net
J How to join
R Network rules
T Mail and technical standards
H Help: using this program
V Version and credits
@ Boards linked to the network
& Node map of North America
! Application form
Q Quit
#A About Korvel Net
About Korvel Net

Korvel Net is a small, friendly network of bulletin
board systems. Its boards swap mail and files every
night, in the manner of the big hobby networks, but
at a pace that a single operator can keep up with.

The network is Zone 77. It runs from St. John's in
the east to Anchorage in the west, and south to the
boards around Mexico City. Six regions share the
work: Canada, the Prairies and West, the eastern,
central and western United States, and Mexico.

Every board is run by a volunteer. Nobody is paid,
nobody pays, and the only thing we ask of a member
is that mail keeps moving and people stay civil.

Choose "Boards linked" in the main menu to see who
is on the network today, or "Node map" to see where.
#J How to join
Joining Korvel Net

Any board that runs a mailer able to speak the usual
hobby-network sessions can join: it answers calls in
the mail hour (03:00 to 04:00 local time), mailer
and tosser need no help, the sysop reads netmail.

On a board's own desk, your saved form goes to the
coordinator as netmail by itself; with a copy of
your own, send it yourself as step 4 says.

How to apply, step by step:

  1. Choose "Application form" in the main menu.
  2. Fill in every field. Enter moves to the next
     field; the arrow keys move freely.
  3. Press Esc. The form is saved in a file next to
     this program, ending in .APP.
  4. Send that file as a netmail attach to your
     region's coordinator: the Region lines of the
     nodelist file (NODELIST.KVN) name them.
  5. Set up a test session with your host. Once two
     nights of mail have gone through cleanly, you
     get your node number in the next nodelist.

Do not invent a node number and start polling: a
board that calls without a number is ignored until
the coordinator has heard from its sysop.

A new node keeps the node number it asked for when
that number is free. Otherwise the coordinator picks
the next free one in your region.

Welcome aboard!
#R Network rules
Network rules

The rules of Korvel Net fit on one screen, and we
would like them to stay that way.

 1. Be decent. Disagree with ideas, not with people.
 2. Mail must flow. Pass on what is routed through
    your board, unchanged and without delay.
 3. Private mail is private. Do not read, publish or
    alter mail that is not addressed to you.
 4. Keep your nodelist entry true: phone number,
    speed, flags and hours.
 5. Say when you go away. Tell your host before a
    long outage, so that the board can be marked Down
    instead of being called all night.
 6. Disputes go to your region's coordinator first,
    then to the zone coordinator. Her word is final.
#T Mail and technical standards
Mail and technical standards

Korvel Net uses the common hobby-network formats, so
that any ordinary mailer and tosser will do.

Addresses
  Zone 77, regions 771 (Canada), 772 (Prairies and
  West), 773 to 775 (the United States) and 776
  (Mexico); Ontario is net 7701. A board is known by
  zone, net and node, as in 77:7701/10.

Nodelist
  The nodelist is sent out every Friday as a plain
  text file, one line per entry: a keyword (Zone,
  Region, Host, Hub, Pvt, Down, or nothing for an
  ordinary board), the number, the board's name, its
  city, the sysop, the phone number, the top speed
  and the flags. Underscores stand for blanks.

Map positions
  A board's line may end in two fields of exactly
  three digits: its x and y on the Korvel Net map.
  Open the node map, press X, move the cursor to
  your city and note the numbers shown at the top
  left of the screen.

Mail hour
  03:00 to 04:00 local time. Hubs call their boards
  first, then each other; hosts poll the zone hub.

Speeds and flags
  2400 baud is the least we accept. Flags are those
  of the usual lists: CM, XA, MO, LO, V32B, V42B, HST.
#H Help: using this program
Help: using this program

Main menu
  Up, Down      move the selection bar
  Enter, Space  open the selected item
  1 to 9        change the colours of the windows
  F             fast redraw on or off (the lightning
                sign at the bottom right shows it)
  Esc, Q        leave the program

Pages like this one
  Up, Down      scroll one line
  PgUp, PgDn    scroll one window
  Home, End     first or last part of the page
  Esc, Enter    back to the menu
  The arrows at the bottom right show when there
  is more text above or below.

Application form
  Type into the fields; Enter goes to the next field.
  Esc saves the form and shows where it was saved.

Node map
  Any key leaves the map. X starts the position
  cursor: move it with the arrow keys, and leave it
  with Enter or Esc.
#V Version and credits
Version and credits

Korvel Member Desk, version ~
The information and membership desk of Korvel Net.

Pictures: the map of North America is drawn from
public-domain coastline data; the background and
the font's indicator signs are our own.

Korvel Net, its boards and its people are made up
for this demonstration. Any likeness to a real
network is a coincidence.
#!
Korvel Net application
00 KORVEL NET - APPLICATION FOR A NODE NUMBER
00 
00 Fill in every field. Enter: next field.
00 Esc saves the form.
00 
00 -- The board ----------------------------------
21BBoard name     : 
21LCity, province : 
21PPhone number   : 
21SModem speed    : 
21FFlags          : 
21HHours online   : 
21WSoftware       : 
00 
00 -- The sysop ----------------------------------
21NSysop name     : 
21VVoice phone    : 
21MPostal address : 
21m               : 
00 
00 -- Network ------------------------------------
21RNode wanted    : 
21ONet / region   : 
21XMap position   : 
00 
00 I have read the rules of Korvel Net and will
00 keep my board's nodelist entry up to date.
00 
21DDate           : 
00 
00 -- End of the form ----------------------------
00 Esc saves it; the main menu opens it again.
00 
#{FILE}
Application saved

Thank you. Your application has been saved in the
file {FILE}, in this program's folder.

On a board's own desk it goes to the coordinator as
netmail by itself, and again each time you change it.
With a copy of your own, send the file as a netmail
attach to your region's coordinator. Open it from the
main menu to change it.
##
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "network", "KORVEL.DAT")
    lines = TEXT.split("\n")
    assert lines[-1] == ""
    lines = lines[:-1]
    data = b"".join(line.replace("{FILE}", "\xad").encode("latin-1") + b"\r\n" for line in lines)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
