// Inside the QuickTime layer: FFmpeg's own messages go to the program's log, never raw to
// standard error. One callback serves the process; the layers that call FFmpeg (QuickTime,
// QTKit) install it with UseMediaLog before their first call into it.
//
// The log is syslog(3), as the debug log's syslog sink writes it, one line per message:
//
//     FFmpeg: [mov @ 0x55d0c0a1b2c0] moov atom not found
//
// FFmpeg's panics, fatal errors and errors are errors of the log (LOG_ERR); its warnings and
// information are quiet (LOG_DEBUG): the layer answers every failure with its own status,
// and a damaged file a caller reads on purpose (a recovery) makes many. Verbose, debug and
// trace messages, and any above FFmpeg's own level (av_log_set_level), are dropped. A message
// FFmpeg hands over in pieces is logged when its line is complete, and one holding several
// lines as several.
#pragma once

namespace lumora::qt {

// Installs the callback once for the process; later calls do nothing.
void UseMediaLog();

// The syslog priority of an FFmpeg level, or -1 for a message that is dropped.
int MediaLogPriority(int ffmpegLevel);

}  // namespace lumora::qt
