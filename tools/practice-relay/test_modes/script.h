// The relay's scripted mode, for tests: after a connection's first control message has been
// answered, the relay plays a list of steps on that connection, then goes on answering
// control messages as usual. In scripted mode no snapshots are sent but those of the script.
//
// One step per line of the script file; blank lines and lines starting with '#' are skipped.
//   send TEXT                 a control line: TEXT and a line feed
//   send-unterminated TEXT    TEXT without a line feed
//   send-long BYTES           a control line of an unknown type, BYTES bytes before its line feed
//   finish                    ends the control stream
//   snapshot TICK             a snapshot with that tick listing the connected players
//   padded-snapshot TICK BYTES  the same, padded with spaces to BYTES bytes
//   burst COUNT TICK          COUNT such snapshots, their streams opened at once
//   doc TEXT                  TEXT as the whole content of one snapshot stream
//   empty-doc                 a snapshot stream without content
//   junk-doc BYTES            a snapshot stream of BYTES bytes that are not JSON; waits until
//                             the client acknowledged or stopped it
//   hold COUNT BYTES          opens COUNT snapshot streams at once and writes BYTES of filler on
//                             each without ending them; waits until the client acknowledged or
//                             stopped every one
//   reset-held                resets the streams of every hold step so far
//   gap-reset COUNT BYTES     COUNT times, one after another: a snapshot stream offered BYTES
//                             (more than a packet) whose first packet is lost, so that later
//                             bytes arrive without the first ones, reset right after
//   sleep MS                  waits
//   silent                    stops answering anything: the client's idle time-out ends it
//   close                     closes the connection
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace vantrel::relay {

struct ScriptStep {
  enum class Op {
    Send, SendUnterminated, SendLong, Finish, Snapshot, PaddedSnapshot, Burst, Doc, EmptyDoc,
    JunkDoc, Hold, ResetHeld, GapReset, Sleep, Silent, Close,
  };
  Op op = Op::Send;
  std::string text;    // Send, SendUnterminated, Doc
  uint64_t count = 0;  // SendLong, PaddedSnapshot, JunkDoc: bytes; Burst, Hold, GapReset: streams; Sleep: milliseconds
  uint64_t bytes = 0;  // Hold, GapReset: bytes of each stream
  uint64_t tick = 0;   // Snapshot, PaddedSnapshot, Burst
};

// The steps of a script; an error names the first bad line.
Expected<std::vector<ScriptStep>> ParseScript(std::string_view text);

}  // namespace vantrel::relay
