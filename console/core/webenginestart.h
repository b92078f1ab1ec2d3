#pragma once
// The web engine behind the browser windows refuses to start its own sandbox
// for root and ends the whole process instead. As root it is started the only
// way it allows there, without that sandbox; any other user keeps it.

namespace qel {

// True when the web engine must run without its sandbox for this user.
bool webEngineNeedsNoSandbox(unsigned effectiveUid);

// Call before the application object exists: as root, asks the web engine
// to start without its sandbox (QTWEBENGINE_DISABLE_SANDBOX), unless the
// caller's environment already says how it should start.
void prepareWebEngineStart();

}  // namespace qel
