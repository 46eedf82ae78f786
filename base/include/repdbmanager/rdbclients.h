/*
 * NAME
 *      rdbclients - gathering statistics from the clients: the window, the client list, the contacts
 *
 * SYNOPSIS
 *      int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds);
 *      void RDBSetGatherWindow(const char* start, const char* end);
 *      void RDBGetGatherWindow(int32_t* start, int32_t* end);
 *      int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency);
 *      int32_t RDBClientsLoad(ListO* clients);
 *      ListO* RDBGetClients(void);
 *      int32_t RDBClientAdded(const char* name);
 *      int32_t RDBClientRemoved(const char* name);
 *      int32_t RDBClientsEvent(MsgMessageO* message, void* cookie);
 *      int32_t RDBClientsStart(void);
 *      void RDBClientsStop(void);
 *      int32_t RDBSetAlarmForNextPoll(void);
 *      int32_t RDBContactInProgress(void);
 *
 * DESCRIPTION
 *      Clients are polled one at a time, at most once per "GatherFrequency" seconds and
 *      only inside the daily gather window of reports.cfg [Reports] "GatherWindowStart"
 *      and "GatherWindowEnd" (local times of day, default 00:00:00 and 23:59:59).
 *
 *      RDBParseTimeOfDay reads a two-digit hour, minute and second, each colon optional,
 *      into seconds of the day; 1, or 0 for anything else. RDBSetGatherWindow takes the
 *      window's two times; a start that does not parse becomes 00:00:00 and an end that
 *      does not parse 23:59:59, each traced.
 *
 *      RDBNextPollTime is the time of the next poll alarm: the candidate is the last poll
 *      time plus the frequency, or now when that has passed. A window whose start is not
 *      after its end holds the times of day from start to end; any other spans midnight
 *      and holds the times up to the end and from the start on. A candidate in the window
 *      is the alarm time; one outside it waits for the window's next start: tomorrow's
 *      when the candidate's time of day is after the start, else today's.
 *
 *      The client list is a LIST of RDB_CLIENT_INFO in polling order, kept whole in
 *      clients.bin of the database directory and rewritten after every change.
 *      RDBClientsLoad reads it and keeps it to the server's clients (a LIST of OBJ_STRING,
 *      null for none): loaded entries whose name, ignoring case, is no longer a client are
 *      dropped, clients not yet listed are appended unregistered in the clients' order; a
 *      clients.bin that is missing, unreadable, not a list or holds an item of another kind
 *      is started afresh. RDBClientAdded puts a new unregistered entry at the front, so that
 *      the next poll takes it first; an entry of the same name already listed is dropped,
 *      so that a client is never polled twice in one round. RDBClientRemoved removes the
 *      first entry of the name, ignoring case; an unknown name is only traced.
 *
 *      RDBClientsEvent is the AUD_EVENT_RAISED_MSG handler: every event is traced and
 *      acknowledged; "Client Added" takes the client name from the CORE_CLIENT_EVENT_DETAILS
 *      among the event's objects, "Client Removed" likewise; event names are compared with
 *      case. RDBClientsStart loads the list with the server's real clients (none when the
 *      configuration lists none), asks the auditor for the two events of class "Machines"
 *      and registers the handler; RDBClientsStop removes the handler and releases the list,
 *      leaving the registrations to end with the process.
 *
 *      RDBClientsStart also reads the gather configuration, schedules the first poll and
 *      registers the contact handlers. A poll takes the client at the head of the list,
 *      rotates it to the end and asks the local network manager whether it is up (a client
 *      below version 7 is skipped); an up client gets a contact (RDB_CONTACT, ids from 10)
 *      whose id is the task id of the tasks given to its "Stats Manager": registration
 *      (state 1) when it is not registered, else give-statistics (state 2), each with a
 *      40-second time-out. The client's data channel starts the s-record receive (state
 *      3), whose blocks go to the store through rdbtrans. Every contact, however it ends,
 *      schedules the next poll (RDBSetAlarmForNextPoll); while quitting that sends
 *      RDB_CLIENT_CONTACT_OVER_MSG to the process instead. RDBContactInProgress tells the
 *      quit sequence whether to wait for one.
 *
 *      Traces go under "RDBCCOMM".
 */
#ifndef HV_REPDBMANAGER_RDBCLIENTS_H
#define HV_REPDBMANAGER_RDBCLIENTS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgwait.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds);
void RDBSetGatherWindow(const char* start, const char* end);
void RDBGetGatherWindow(int32_t* start, int32_t* end);
int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency);

/* RDB_CLIENT_INFO, format "s;i;b;o;". */
typedef struct RdbClientInfoO {
    char* name;         /* s: client machine name */
    int32_t fromEvent;  /* i: 1 when made from a "Client Added" event */
    int32_t registered; /* b: registered with the client's statistics manager */
    void* reserved;     /* o */
} RdbClientInfoO;

int32_t RDBClientsLoad(ListO* clients);
ListO* RDBGetClients(void);
int32_t RDBClientAdded(const char* name);
int32_t RDBClientRemoved(const char* name);
int32_t RDBClientsEvent(MsgMessageO* message, void* cookie);
int32_t RDBClientsStart(void);
void RDBClientsStop(void);

/* RDB_CONTACT, format "o;o;i;i;": one contact with a client's statistics manager. */
typedef struct RdbContactO {
    RdbClientInfoO* client; /* o: the client's entry */
    void* reserved;         /* o */
    int32_t id;             /* i: contact id, the task id of the tasks given */
    int32_t state;          /* i: RDB_CONTACT_* */
} RdbContactO;

/* RDB_SREC_RECEIVE_CHANNEL, format "o;o;o;o;o;": the receive cookie of a contact. */
typedef struct RdbSRecReceiveChannelO {
    MsgAddressO* sender;  /* o */
    void* header;         /* o: not kept here; the block state is rdbtrans's */
    void* storage;        /* o: likewise */
    void* transaction;    /* o: likewise */
    RdbContactO* contact; /* o */
} RdbSRecReceiveChannelO;

#define RDB_CONTACT_MADE 0
#define RDB_CONTACT_REGISTERING 1
#define RDB_CONTACT_ASKED 2
#define RDB_CONTACT_RECEIVING 3

int32_t RDBSetAlarmForNextPoll(void);
int32_t RDBContactInProgress(void);

#ifdef __cplusplus
}
#endif

#endif
