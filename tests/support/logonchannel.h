/*
 * NAME
 *      logonchannel - a channel of this process that carries a logon, for tests of the
 *      handlers that serve logged-on channels
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      hvtest::LogonChannel channel;              a channel whose peer is the auditor
 *      channel.RecordLogon(cookie);               the auditor's side records the logon on it
 *      MsgMessageO* m = channel.Request(type, body);   a request that came on it
 *      std::vector<hvtest::ChannelReply> r = channel.Replies(1, 5000);   what was sent back
 *
 * DESCRIPTION
 *      The channel runs over a socket pair; the other end plays the peer. RecordLogon frames
 *      MSG_CHANNEL_AUTH_MSG with the cookie as a channel frames it and has this end read it,
 *      as after a logon through the auditor; true once the channel holds the logon. Request
 *      makes a message whose source is the channel, as the wait loop hands one over (one
 *      reference for the caller; the body is shared). Replies reads what this process sent on
 *      the channel from the peer's end and decodes each packet: its type and its body (one
 *      reference each, released by the ChannelReply), waiting up to the milliseconds for the
 *      number wanted. The peer's end is read directly, never through the wait loop, so a test
 *      may serve messages meanwhile.
 */
#ifndef HV_TESTS_LOGONCHANNEL_H
#define HV_TESTS_LOGONCHANNEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgchannel.h"

namespace hvtest {

struct ChannelReply {
    int32_t type = 0;
    void* body = nullptr;
    ChannelReply() = default;
    ChannelReply(int32_t t, void* b) : type(t), body(b) {}
    ChannelReply(const ChannelReply&) = delete;
    ChannelReply& operator=(const ChannelReply&) = delete;
    ChannelReply(ChannelReply&& other) noexcept : type(other.type), body(other.body) { other.body = nullptr; }
    ~ChannelReply();
};

class LogonChannel {
public:
    LogonChannel();
    ~LogonChannel();
    LogonChannel(const LogonChannel&) = delete;
    LogonChannel& operator=(const LogonChannel&) = delete;

    bool RecordLogon(void* cookie);
    MsgMessageO* Request(int32_t type, void* body);
    std::vector<ChannelReply> Replies(size_t wanted, int waitMs);

private:
    MsgChannelO* channel_ = nullptr;
    int peer_ = -1;
    std::string pending_; /* bytes read from the peer's end not yet decoded */
};

} // namespace hvtest

#endif
