/*
 * Wraps one Sequence Grabber component instance kept in mComponent. OpenInitialize closes any
 * earlier instance, opens the default grabber and initialises it; CloseIF, which the destructor
 * also runs, releases it. SetThisDataProc registers the static sDataProc with the object's own
 * address as refCon, so each frame the component delivers reaches the virtual OnThisDataProc.
 * sModalDialogFilter routes dialog events to the virtual ModalDialogFilter in the same way. The
 * other methods check their handles, call the matching SG function and hand its status back
 * unchanged, so callers and subclasses see the platform's own error codes.
 */
#include <CoreQ/QSequenceGrabber.h>

#include <CoreQ/QSGDeviceList.h>
#include <CoreX/CoreMachDebugLog.h>

// Closing here ends the component's calls back into this object before the object goes away.
QSequenceGrabber::~QSequenceGrabber() { CloseIF(); }

// The default keeps nothing from the frame and answers noErr, accepting every frame untouched; a
// subclass overrides it to use the frames.
OSErr QSequenceGrabber::OnThisDataProc(SGChannel, Ptr, long, long *, long, TimeValue, short, CVFrameRef) { return noErr; }

SeqGrabComponent QSequenceGrabber::OpenComponent() {
    // Subtype 0 takes whichever grabber the system offers as default; a failure is only logged
    // here, and the caller must check for null.
    SeqGrabComponent component = OpenDefaultComponent(SeqGrabComponentType, 0);
    VERIFY(component != nullptr);
    return component;
}

OSErr QSequenceGrabber::OpenInitialize() {
    // Closing first keeps a second call from leaking the instance that is already open.
    CloseIF();
    mComponent = OpenComponent();
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return Initialize();
}

OSErr QSequenceGrabber::CloseIF() {
    OSErr err = noErr;
    // A close error is logged and returned, but mComponent is cleared either way, so a second
    // CloseIF does nothing.
    if (mComponent != nullptr) err = VERIFY_OSERR(CloseComponent(mComponent));
    mComponent = nullptr;
    return err;
}

OSErr QSequenceGrabber::SetThisDataProc() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    // sDataProc casts the refCon back to this object, so the object must stay at this address and
    // alive while the component can still call it.
    return OSErr(VERIFY_OSERR(LumoraSGSetFrameDataProc(mComponent, sDataProc, static_cast<SRefCon>(this))));
}

OSErr QSequenceGrabber::sDataProc(SGChannel channel, Ptr data, long dataSize, long *offset, long channelRefCon,
                                  TimeValue time, short writeType, CVFrameRef frame, SRefCon refCon) {
    // Static trampoline: it recovers the object from refCon and dispatches to the virtual handler,
    // so a subclass's override receives the frames.
    QSequenceGrabber *grabber = static_cast<QSequenceGrabber *>(refCon);
    if (!VERIFY(grabber != nullptr)) return paramErr;
    return grabber->OnThisDataProc(channel, data, dataSize, offset, channelRefCon, time, writeType, frame);
}

bool QSequenceGrabber::ModalDialogFilter(DialogRef, const EventRecord *, short *) { return false; }

Boolean QSequenceGrabber::sModalDialogFilter(DialogRef dialog, const EventRecord *event, short *itemHit,
                                             SRefCon refCon) {
    QSequenceGrabber *grabber = static_cast<QSequenceGrabber *>(refCon);
    // A null refCon answers false, leaving the event to the dialog's own handling.
    if (!VERIFY(grabber != nullptr)) return false;
    return grabber->ModalDialogFilter(dialog, event, itemHit);
}

OSErr QSequenceGrabber::Initialize() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGInitialize(mComponent)));
}

OSErr QSequenceGrabber::Stop() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGStop(mComponent)));
}

OSErr QSequenceGrabber::StartRecord() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGStartRecord(mComponent)));
}

OSErr QSequenceGrabber::Idle() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGIdle(mComponent)));
}

OSErr QSequenceGrabber::Prepare() {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    // The two flags ask for preview off and record on, which matches StartRecord rather than a
    // preview start.
    return OSErr(VERIFY_OSERR(SGPrepare(mComponent, false, true)));
}

OSErr QSequenceGrabber::SetGWorld(CGrafPtr port, GDHandle device) {
    if (!VERIFY(mComponent != nullptr) || !VERIFY(port != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetGWorld(mComponent, port, device)));
}

OSErr QSequenceGrabber::SetDataRef(Handle dataRef, OSType dataRefType, long whereFlags) {
    if (!VERIFY(mComponent != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetDataRef(mComponent, dataRef, dataRefType, whereFlags)));
}

OSErr QSequenceGrabber::SetChannelBounds(SGChannel channel, const Rect &bounds) {
    // Only the channel is checked, because the SG channel calls are not passed mComponent.
    if (!VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetChannelBounds(channel, &bounds)));
}

OSErr QSequenceGrabber::SetChannelUsage(SGChannel channel, long usage) {
    if (!VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetChannelUsage(channel, usage)));
}

OSErr QSequenceGrabber::DisposeChannel(SGChannel channel) {
    if (!VERIFY(mComponent != nullptr) || !VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGDisposeChannel(mComponent, channel)));
}

OSErr QSequenceGrabber::GetChannelSampleDescription(SGChannel channel, Handle sampleDescription) {
    if (!VERIFY(channel != nullptr) || !VERIFY(sampleDescription != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGGetChannelSampleDescription(channel, sampleDescription)));
}

OSErr QSequenceGrabber::GetChannelDeviceList(SGChannel channel, long selectionFlags, QSGDeviceList &list) {
    // The list is emptied first, so on any failure below it holds nothing stale.
    list.Dispose();
    if (!VERIFY(mComponent != nullptr) || !VERIFY(channel != nullptr)) return paramErr;
    SGDeviceList deviceList = nullptr;
    const OSErr err = OSErr(VERIFY_OSERR(SGGetChannelDeviceList(channel, selectionFlags, &deviceList)));
    if (err != noErr) return err;
    // The component is stored with the list because an SG device list is disposed through the
    // grabber that made it.
    list.mDeviceList = deviceList;
    list.mComponent = mComponent;
    return noErr;
}

OSErr QSequenceGrabber::GetChannelDeviceAndInputNames(SGChannel channel, Str255 deviceName, Str255 inputName,
                                                      short *inputNumber) {
    if (!VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGGetChannelDeviceAndInputNames(channel, deviceName, inputName, inputNumber)));
}

OSErr QSequenceGrabber::SetChannelDevice(SGChannel channel, StringPtr name) {
    if (!VERIFY(channel != nullptr) || !VERIFY(name != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetChannelDevice(channel, name)));
}

OSErr QSequenceGrabber::SetChannelDeviceInput(SGChannel channel, short input) {
    if (!VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetChannelDeviceInput(channel, input)));
}

OSErr QSequenceGrabber::ChannelChangedSource(SGChannel channel) {
    if (!VERIFY(mComponent != nullptr) || !VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGChangedSource(mComponent, channel)));
}

OSErr QSequenceGrabber::BeginChannelSettingsChange(SGChannel channel) {
    if (!VERIFY(channel != nullptr)) return paramErr;
    // Pair this with EndChannelSettingsChange around a group of setting changes on the same
    // channel.
    return OSErr(VERIFY_OSERR(SGSetChannelSettingsStateChanging(channel, sgSetSettingsBegin)));
}

OSErr QSequenceGrabber::EndChannelSettingsChange(SGChannel channel) {
    if (!VERIFY(channel != nullptr)) return paramErr;
    return OSErr(VERIFY_OSERR(SGSetChannelSettingsStateChanging(channel, sgSetSettingsEnd)));
}
