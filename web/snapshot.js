// The program's whole state at a moment, and a fresh instance resumed from it (joined to tavik.js
// with --post-js, so it sees the runtime's own variables).
//
// A snapshot is taken while the program sleeps (ASYNCIFY has unwound its call stack into its own
// memory): the used memory (everything below the heap's top: data, stack, heap and the saved
// call stack), the stack pointer, the sleep's bookkeeping, and the open files with their
// positions. Every number the show computes lives in that memory; the page's file system holds
// the same archives in every instance. A new instance of the same wasm, its runtime started but
// not its main, takes the snapshot back and wakes the sleep with a value of the page's choosing,
// so the show goes on from there exactly as the instance that was snapshotted would have.

Module['snapshotTake'] = function (heapTop) {
  const files = [];
  for (let fd = 3; fd < FS.streams.length; ++fd) {
    const s = FS.streams[fd];
    if (s) files.push({ fd, path: s.path, flags: s.flags, position: s.position });
  }
  return {
    memory: HEAPU8.slice(0, heapTop).buffer,
    stack: stackSave(),
    data: Asyncify.currData,
    ids: Object.assign({}, Asyncify.callStackIdToName),
    names: Object.assign({}, Asyncify.callStackNameToId),
    nextId: Asyncify.callStackId,
    files,
  };
};

// Wakes the snapshot's sleep with `value` (what the sleeping call returns) in this instance, whose
// main has not run. Returns when the program next sleeps (or ends).
Module['snapshotResume'] = function (snap, value) {
  const bytes = new Uint8Array(snap.memory);
  if (HEAPU8.length < bytes.length && !_emscripten_resize_heap(bytes.length))
    throw new Error('no memory for the snapshot');
  HEAPU8.set(bytes);
  HEAPU8.fill(0, bytes.length);
  for (const f of snap.files) {
    const s = FS.open(f.path, f.flags & ~(64 | 512), 0, f.fd, f.fd);  // no O_CREAT, no O_TRUNC
    s.position = f.position;
  }
  stackRestore(snap.stack);
  Asyncify.callStackIdToName = Object.assign({}, snap.ids);
  Asyncify.callStackNameToId = Object.assign({}, snap.names);
  Asyncify.callStackId = snap.nextId;
  Asyncify.currData = snap.data;
  Asyncify.handleSleepReturnValue = value;
  Asyncify.state = Asyncify.State.Rewinding;
  calledMain = true;
  runtimeKeepalivePush();  // what the sleep's unwinding pushed; the rewind pops it
  Module['_asyncify_start_rewind'](snap.data);
  try {
    Asyncify.doRewind(snap.data);
  } catch (e) {
    handleException(e);
  }
};
