#!/bin/sh
# HVNAMESTARTMailHVNAMEEND
# HVCOMMENTSTARTMails the event to the addresses of HVEMAIL1 (set it among the method's
# variables, or as mail.cfg [Global Notification] "Operator Email Address") through the SMTP
# host of mail.cfg [MailService].HVCOMMENTEND
#
# A notification method of the global profile: the notification plug-in runs it with the
# event's details in the environment, and hvsendmail in notification mode sends them.
exec "$HVHOME/bin/hvsendmail" -n
