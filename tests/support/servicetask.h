/*
 * NAME
 *      servicetask - a configured service started by a task through the process manager
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      MsgAddressO* started = hvtest::StartService("testhost", "Progress Plugin", 0, nullptr);
 *      MsgAddressO* channel = hvtest::AcceptChannelFrom(started, limit);
 *
 * DESCRIPTION
 *      StartService gives the service on the machine a task (with its data, or none) and waits
 *      for the process manager's answer to that task: the started process's address (a new
 *      reference), or null when the start failed or the time ran out.
 *
 *      AcceptChannelFrom waits for the channel a started process (the peer) opens back to this
 *      process and completes it; pings meanwhile are answered and anything else is dropped.
 *      Null when the time-out passes first.
 */
#ifndef HV_TESTS_SERVICETASK_H
#define HV_TESTS_SERVICETASK_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/timeout.h"

namespace hvtest {

MsgAddressO* AcceptChannelFrom(MsgAddressO* peer, TimeTimeoutO* limit);
MsgAddressO* StartService(const char* machine, const char* service, int32_t interfaceType, void* taskData,
                          int seconds = 30);

} // namespace hvtest

#endif
