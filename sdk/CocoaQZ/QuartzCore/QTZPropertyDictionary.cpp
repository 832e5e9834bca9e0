/*
 * Reads and rewrites Quartz Composer compositions held as Core Foundation property lists. A
 * composition is parsed into a mutable dictionary and walked as rootPatch, then its state, then
 * the state's nodes array, connections dictionary and publishedInputPorts array. Nodes and
 * connections are edited in place by replacing a found entry's contents, which requires the found
 * container to be mutable. Static builders make published-port, splitter and image-filter node
 * dictionaries; transformCompositionDataForCameraInput chains them to turn a video-input node into
 * a splitter fed by a published "cameraImage" input and serialises the result as XML. Failed
 * checks are reported and make the operation return false or null.
 */
#include "QTZPropertyDictionary.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreX/CoreMachDebugLog.h>

#include <cstdio>
#include <vector>

namespace {

// Passed as the file name with every failed check.
constexpr const char *kFile = "sdk/CocoaQZ/QuartzCore/QTZPropertyDictionary";

// Adjacent literals join: QTZ_METHOD("state") becomes
// "-[NSMutableDictionary(QTZPropertyDictionary) state]", the method name given with each report.
#define QTZ_METHOD(selector) "-[NSMutableDictionary(QTZPropertyDictionary) " selector "]"

// Reports the failed check `text` of `method` and answers ok.
bool Check(bool ok, const char *method, int line, const char *text) {
    // Callers treat the result as the checked condition and bail out when it is false.
    return _CoreMachDebugVerifyCheck(ok, method, kFile, line, text);
}

template <class T>
using Owned = QTZPropertyDictionary::Owned<T>;

// Each type test answers false for null, so a lookup that found nothing fails the test instead of
// reaching CFGetTypeID.
bool IsString(CFTypeRef value) { return value != nullptr && CFGetTypeID(value) == CFStringGetTypeID(); }
bool IsArray(CFTypeRef value) { return value != nullptr && CFGetTypeID(value) == CFArrayGetTypeID(); }
bool IsDictionary(CFTypeRef value) { return value != nullptr && CFGetTypeID(value) == CFDictionaryGetTypeID(); }
// Mutability is asked only after the type test, since the CFArray and CFDictionary mutability
// calls need the matching type.
bool IsMutableArray(CFTypeRef value) { return IsArray(value) && CFArrayIsMutable(static_cast<CFArrayRef>(value)); }
bool IsMutableDictionary(CFTypeRef value) {
    return IsDictionary(value) && CFDictionaryIsMutable(static_cast<CFDictionaryRef>(value));
}

// The value under the key when the container is a dictionary; null otherwise.
CFTypeRef ValueOf(CFTypeRef container, CFStringRef key) {
    // Accepting any container and null lets lookups chain, such as the key of an array element
    // that may not be a dictionary.
    return IsDictionary(container) ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(container), key) : nullptr;
}

// Whether two values are present and equal (strings compare unit by unit: case-sensitive).
bool Equal(CFTypeRef a, CFTypeRef b) { return a != nullptr && b != nullptr && CFEqual(a, b); }

Owned<CFMutableDictionaryRef> NewDictionary() {
    // The CFType callbacks make the dictionary retain its keys and values, so temporaries set into
    // it may be released by their owners afterwards.
    return Owned<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

void SetIfPresent(CFMutableDictionaryRef dictionary, CFStringRef key, CFTypeRef value) {
    if (value != nullptr) CFDictionarySetValue(dictionary, key, value);
}

// Wraps a C int as a CFNumber of int type, e.g. 1 for a splitter's version.
Owned<CFNumberRef> Integer(int value) { return Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberIntType, &value)); }

// Empties `target` and fills it with the entries of `source`. The entries are taken (retained)
// before anything is removed, so `source` may be `target` itself or something it holds.
void ReplaceEntries(CFMutableDictionaryRef target, CFDictionaryRef source) {
    const Owned<CFMutableDictionaryRef> entries(CFDictionaryCreateMutableCopy(nullptr, 0, source));
    // Editing target in place keeps its identity, so the array or dictionary holding it sees the
    // new entries without being touched itself; a source with zero entries just empties target.
    const CFIndex count = CFDictionaryGetCount(entries.get());
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(entries.get(), keys.data(), values.data());
    CFDictionaryRemoveAllValues(target);
    for (size_t i = 0; i < keys.size(); ++i) CFDictionarySetValue(target, keys[i], values[i]);
}

}  // namespace

// ---- Class operations

QTZPropertyDictionary QTZPropertyDictionary::propertyDictionaryForData(CFDataRef data) {
    // Parsing with mutable containers makes every nested array and dictionary mutable, which the
    // in-place edits check for. Null data, unparsable data or a root that is not a dictionary
    // yields an empty composition.
    const Owned<CFPropertyListRef> list(
        data != nullptr ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, nullptr, nullptr)
                        : nullptr);
    return propertyDictionaryFor(IsDictionary(list.get()) ? static_cast<CFDictionaryRef>(list.get()) : nullptr);
}

QTZPropertyDictionary QTZPropertyDictionary::propertyDictionaryFor(CFDictionaryRef dictionary) {
    // Anything but a dictionary gives an empty one. The copy is shallow, so nested containers are
    // shared with the caller's dictionary and are mutable only if they already were.
    if (!IsDictionary(dictionary)) return QTZPropertyDictionary(NewDictionary());
    return QTZPropertyDictionary(Owned<CFMutableDictionaryRef>(CFDictionaryCreateMutableCopy(nullptr, 0, dictionary)));
}

QTZPropertyDictionary::Owned<CFDictionaryRef> QTZPropertyDictionary::publishedPort(CFStringRef publishedName,
                                                                                   CFStringRef nodeKey,
                                                                                   CFStringRef portName) {
    // Absent arguments leave their key out; e.g. ("cameraImage", "VideoInput_1", "input") gives
    // key = cameraImage, node = VideoInput_1, port = input.
    Owned<CFMutableDictionaryRef> port = NewDictionary();
    SetIfPresent(port.get(), CFSTR("key"), publishedName);
    SetIfPresent(port.get(), CFSTR("node"), nodeKey);
    SetIfPresent(port.get(), CFSTR("port"), portName);
    return Owned<CFDictionaryRef>(port.release());
}

// The identifier argument is ignored; only keyValue ends up in the node, so the splitter is found
// later by its key.
QTZPropertyDictionary::Owned<CFDictionaryRef> QTZPropertyDictionary::imageSplitterNodeWithIdentifier(
    CFStringRef, CFStringRef keyValue) {
    Owned<CFMutableDictionaryRef> state = NewDictionary();
    CFDictionarySetValue(state.get(), CFSTR("portClass"), CFSTR("QCGLImagePort"));
    CFDictionarySetValue(state.get(), CFSTR("version"), Integer(1).get());
    Owned<CFMutableDictionaryRef> node = NewDictionary();
    CFDictionarySetValue(node.get(), CFSTR("class"), CFSTR("QCSplitter"));
    SetIfPresent(node.get(), CFSTR("key"), keyValue);
    CFDictionarySetValue(node.get(), CFSTR("state"), state.get());
    return Owned<CFDictionaryRef>(node.release());
}

QTZPropertyDictionary::Owned<CFDictionaryRef> QTZPropertyDictionary::filterNodeWithIdentifier(CFStringRef identifier,
                                                                                              CFStringRef keyValue) {
    // Made once (the initialisation of a function-local static is guarded) and never released.
    static const CFDictionaryRef sState = [] {
        const Owned<CFNumberRef> zero = Integer(0);
        const void *keys[] = {CFSTR("anisotropy"),   CFSTR("borderColor"), CFSTR("filteringMode"),
                              CFSTR("mipmapLevels"), CFSTR("target"),      CFSTR("wrappingMode")};
        const void *values[] = {zero.get(), CFSTR("R=0 G=0 B=0 A=0"),        CFSTR("Bilinear"),
                                zero.get(), CFSTR("GL_TEXTURE_RECTANGLE_EXT"), CFSTR("ClampToEdge")};
        // 6 is the length of both keys and values; the lambda's zero is released on return, the
        // dictionary keeping its own retain.
        return CFDictionaryCreate(nullptr, keys, values, 6, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    }();
    Owned<CFMutableDictionaryRef> node = NewDictionary();
    CFDictionarySetValue(node.get(), CFSTR("class"), CFSTR("QCImageFilter"));
    SetIfPresent(node.get(), CFSTR("identifier"), identifier);
    SetIfPresent(node.get(), CFSTR("key"), keyValue);
    // Every node made here holds this same state dictionary, created without mutable containers.
    CFDictionarySetValue(node.get(), CFSTR("state"), sState);
    return Owned<CFDictionaryRef>(node.release());
}

QTZPropertyDictionary::Owned<CFDataRef> QTZPropertyDictionary::transformCompositionDataForCameraInput(CFDataRef data) {
    // Invalid or empty input gives an empty composition, whose missing rootPatch makes the node
    // search below fail its checks, so null is returned.
    QTZPropertyDictionary composition = propertyDictionaryForData(data);

    Owned<CFStringRef> videoInputKey;
    // Tries VideoInput_1 to VideoInput_9 in order and stops at the first key present: with
    // VideoInput_3 and VideoInput_5 both present, VideoInput_3 is used.
    for (int n = 1; n <= 9 && !videoInputKey; ++n) {
        // 24 bytes hold the longest name, "VideoInput_9" (12 characters and the terminator).
        char text[24];
        std::snprintf(text, sizeof text, "VideoInput_%d", n);
        Owned<CFStringRef> key(CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII));
        if (composition.hasNodeWithKey(key.get())) videoInputKey = std::move(key);
    }
    if (!videoInputKey) return nullptr;

    const Owned<CFDictionaryRef> splitter =
        imageSplitterNodeWithIdentifier(CFSTR("unused_inputSplitter_unused"), videoInputKey.get());
    // The splitter carries the video input's key, so connections naming that node now reach the
    // splitter; replacement is in place, keeping the node's position.
    if (!composition.replaceNodeWithKey(videoInputKey.get(), splitter.get())) return nullptr;

    const Owned<CFDictionaryRef> port = publishedPort(CFSTR("cameraImage"), videoInputKey.get(), CFSTR("input"));
    // A port already published as "cameraImage" is kept and counts as success.
    if (!composition.addPublishedPort(port.get())) return nullptr;

    // Wires that read the old node's "outputImage" now read the splitter's "output". Its answer is
    // not checked, so a wire that cannot be rewritten does not stop the result.
    composition.remapConnectionsWithSourceNode(videoInputKey.get(), CFSTR("outputImage"), CFSTR("output"));

    return composition.quartzComposerPropertyListData();
}

// ---- Instance operations

QTZPropertyDictionary::Owned<CFDataRef> QTZPropertyDictionary::quartzComposerPropertyListData() const {
    return Owned<CFDataRef>(
        CFPropertyListCreateData(nullptr, mDictionary.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
}

CFTypeRef QTZPropertyDictionary::state() const {
    // A rootPatch that is not a dictionary stops the lookup with null; a state that is not a
    // mutable dictionary is reported but still returned.
    const CFTypeRef rootPatch = CFDictionaryGetValue(mDictionary.get(), CFSTR("rootPatch"));
    if (!Check(IsDictionary(rootPatch), QTZ_METHOD("state"), __LINE__, " code : rootPatch")) return nullptr;
    const CFTypeRef state = ValueOf(rootPatch, CFSTR("state"));
    Check(IsMutableDictionary(state), QTZ_METHOD("state"), __LINE__, " code : state");
    return state;
}

CFTypeRef QTZPropertyDictionary::nodes() const {
    const CFTypeRef state = this->state();
    if (!Check(state != nullptr, QTZ_METHOD("nodes"), __LINE__, " code : state")) return nullptr;
    const CFTypeRef nodes = ValueOf(state, CFSTR("nodes"));
    Check(IsMutableArray(nodes), QTZ_METHOD("nodes"), __LINE__, " code : nodes");
    return nodes;
}

CFTypeRef QTZPropertyDictionary::connections() const {
    const CFTypeRef state = this->state();
    if (!Check(state != nullptr, QTZ_METHOD("connections"), __LINE__, " code : state")) return nullptr;
    // Returned without a type check; callers test IsDictionary themselves.
    return ValueOf(state, CFSTR("connections"));
}

// Not const: a state without published input ports gets an empty mutable array under
// "publishedInputPorts" on the first call; an immutable state gets none and null is returned.
CFTypeRef QTZPropertyDictionary::inputPorts() {
    const CFTypeRef state = this->state();
    if (state == nullptr) return nullptr;
    const CFTypeRef ports = ValueOf(state, CFSTR("publishedInputPorts"));
    if (ports != nullptr || !IsMutableDictionary(state)) return ports;
    const auto created = CFHolder<CFMutableArrayRef>::adopt(CFArrayCreateMutable(nullptr, 3, &kCFTypeArrayCallBacks));
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void *>(state)), CFSTR("publishedInputPorts"),
                         created.get());
    return created.get();  // the state holds it
}

QTZPropertyDictionary::Owned<CFArrayRef> QTZPropertyDictionary::nodeKeys() const {
    const CFTypeRef nodes = this->nodes();
    // Nodes without a "key" entry are skipped, so the result can be shorter than nodes; keys are
    // copied without a type check.
    if (!Check(IsArray(nodes), QTZ_METHOD("nodeKeys"), __LINE__, " code : nodes")) return nullptr;
    const auto array = static_cast<CFArrayRef>(nodes);
    const CFIndex count = CFArrayGetCount(array);
    Owned<CFMutableArrayRef> keys(CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks));
    for (CFIndex i = 0; i < count; ++i)
        if (const CFTypeRef key = ValueOf(CFArrayGetValueAtIndex(array, i), CFSTR("key"))) CFArrayAppendValue(keys.get(), key);
    return Owned<CFArrayRef>(keys.release());
}

// Answers true on the first node whose string key equals key; non-string keys never match.
bool QTZPropertyDictionary::hasNodeWithKey(CFStringRef key) const {
    const CFTypeRef nodes = this->nodes();
    if (!Check(IsArray(nodes), QTZ_METHOD("hasNodeWithKey:"), __LINE__, " code : nodes")) return false;
    if (!Check(IsString(key), QTZ_METHOD("hasNodeWithKey:"), __LINE__, " code : key")) return false;
    const auto array = static_cast<CFArrayRef>(nodes);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef nodeKey = ValueOf(CFArrayGetValueAtIndex(array, i), CFSTR("key"));
        if (IsString(nodeKey) && CFEqual(nodeKey, key)) return true;
    }
    return false;
}

bool QTZPropertyDictionary::replaceNodeWithKey(CFStringRef key, CFDictionaryRef node) {
    const CFTypeRef nodes = this->nodes();
    if (!Check(IsArray(nodes), QTZ_METHOD("replaceNodeWithKey:node:"), __LINE__, " code : nodes")) return false;
    if (!Check(IsString(key), QTZ_METHOD("replaceNodeWithKey:node:"), __LINE__, " code : key")) return false;
    if (!Check(IsDictionary(node), QTZ_METHOD("replaceNodeWithKey:node:"), __LINE__, " code : node")) return false;
    const auto array = static_cast<CFArrayRef>(nodes);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef found = CFArrayGetValueAtIndex(array, i);
        const CFTypeRef foundKey = ValueOf(found, CFSTR("key"));
        if (!IsString(foundKey) || !CFEqual(foundKey, key)) continue;
        // Only the first node with the key is considered; when it is not mutable the call fails
        // rather than trying later matches.
        if (found == node) return true;  // already in place
        if (!Check(IsMutableDictionary(found), QTZ_METHOD("replaceNodeWithKey:node:"), __LINE__,
                   " code : CFDictionaryIsMutable(found)"))
            return false;
        // The node keeps its array slot; its contents, including its key, become node's, so a node
        // with a different key renames it.
        ReplaceEntries(static_cast<CFMutableDictionaryRef>(const_cast<void *>(found)), node);
        return true;
    }
    // No node with that key: false, without a report.
    return false;
}

CFDictionaryRef QTZPropertyDictionary::inputPortWithKey(CFStringRef key) {
    const CFTypeRef ports = inputPorts();
    // This lookup can create the ports array through inputPorts; a null key or a non-array value
    // gives null.
    if (!IsArray(ports) || key == nullptr) return nullptr;
    const auto array = static_cast<CFArrayRef>(ports);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef port = CFArrayGetValueAtIndex(array, i);
        if (Equal(ValueOf(port, CFSTR("key")), key)) return static_cast<CFDictionaryRef>(port);
    }
    return nullptr;
}

bool QTZPropertyDictionary::addInputPortIfUniqueKey(CFDictionaryRef port) {
    const CFTypeRef ports = inputPorts();
    if (!Check(IsArray(ports), QTZ_METHOD("addInputPortIfUniqueKey:"), __LINE__, " code : inputPorts")) return false;
    if (!Check(IsDictionary(port), QTZ_METHOD("addInputPortIfUniqueKey:"), __LINE__, " code : inputPort")) return false;
    // A port whose key is already published is not added again, yet the call answers true; a port
    // without a key is always appended.
    const CFTypeRef key = CFDictionaryGetValue(port, CFSTR("key"));
    if (key != nullptr && inputPortWithKey(static_cast<CFStringRef>(key)) != nullptr) return true;
    if (!Check(IsMutableArray(ports), QTZ_METHOD("addInputPortIfUniqueKey:"), __LINE__,
               " code : CFArrayIsMutable(inputPorts)"))
        return false;
    CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void *>(ports)), port);
    return true;
}

bool QTZPropertyDictionary::addPublishedPort(CFDictionaryRef port) {
    const CFTypeRef ports = inputPorts();
    if (!Check(IsArray(ports), QTZ_METHOD("addPublishedPort:"), __LINE__, " code : inputPorts")) return false;
    if (!Check(IsDictionary(port), QTZ_METHOD("addPublishedPort:"), __LINE__, " code : publishedPort")) return false;
    // These checks run again in addInputPortIfUniqueKey; here they make failures report under this
    // method's name.
    return addInputPortIfUniqueKey(port);
}

bool QTZPropertyDictionary::replaceConnectionNamed(CFStringRef name, CFStringRef sourceNodeKeyValue,
                                                   CFDictionaryRef connection) {
    const char *const method = QTZ_METHOD("replaceConnectionNamed:withSourceNodeKeyValue:connection:");
    const CFTypeRef connections = this->connections();
    if (!Check(IsDictionary(connections), method, __LINE__, " code : connections")) return false;
    if (!Check(IsString(sourceNodeKeyValue), method, __LINE__, " code : withSourceNodeKeyValue")) return false;
    if (!Check(IsDictionary(connection), method, __LINE__, " code : connection")) return false;
    // A null name, or a name with no entry, leaves found null, and the sourceNode test then
    // answers false without a report.
    const CFTypeRef found = name != nullptr ? ValueOf(connections, name) : nullptr;
    // The connection is replaced only if it still comes from sourceNodeKeyValue.
    if (!Equal(ValueOf(found, CFSTR("sourceNode")), sourceNodeKeyValue)) return false;
    if (found == connection) return true;  // already in place
    if (!Check(IsMutableDictionary(found), method, __LINE__, " code : CFDictionaryIsMutable(found)")) return false;
    ReplaceEntries(static_cast<CFMutableDictionaryRef>(const_cast<void *>(found)), connection);
    return true;
}

bool QTZPropertyDictionary::remapConnectionsWithSourceNode(CFStringRef nodeKey, CFStringRef oldSourcePort,
                                                           CFStringRef newSourcePort) {
    const char *const method = QTZ_METHOD("remapConnectionsWithSourceNode:oldSourcePort:newSourcePort:");
    const CFTypeRef connections = this->connections();
    if (!Check(IsDictionary(connections), method, __LINE__, " code : connections")) return false;
    if (!Check(IsString(nodeKey), method, __LINE__, " code : nodeKey")) return false;
    if (!Check(IsString(oldSourcePort), method, __LINE__, " code : oldSourcePort")) return false;
    if (!Check(IsString(newSourcePort), method, __LINE__, " code : newSourcePort")) return false;
    // The entries as they are now, held while the connections are replaced.
    const Owned<CFMutableDictionaryRef> snapshot(
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(connections)));
    // Enumerating a copy lets replaceConnectionNamed edit the live connections; the copy is
    // shallow, so the wires are the live connection dictionaries themselves.
    const CFIndex count = CFDictionaryGetCount(snapshot.get());
    std::vector<const void *> names(static_cast<size_t>(count)), wires(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(snapshot.get(), names.data(), wires.data());
    bool every = true;
    for (size_t i = 0; i < names.size(); ++i) {
        // A wire matches only when both its sourceNode and sourcePort equal the given values, e.g.
        // node VideoInput_1 and port outputImage.
        const CFTypeRef wire = wires[i];
        if (!Equal(ValueOf(wire, CFSTR("sourceNode")), nodeKey) ||
            !Equal(ValueOf(wire, CFSTR("sourcePort")), oldSourcePort))
            continue;
        // The rewrite goes into a copy because wire is about to have its own contents replaced by
        // it.
        const Owned<CFMutableDictionaryRef> moved(
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(wire)));
        CFDictionarySetValue(moved.get(), CFSTR("sourcePort"), newSourcePort);
        // A name that is not a string cannot be looked up by the replacement.
        every = IsString(names[i]) &&
                replaceConnectionNamed(static_cast<CFStringRef>(names[i]), nodeKey, moved.get()) && every;
    }
    // every comes last in the conjunction, so later matches are still rewritten after a failure.
    // With two matching wires where the first name is not a string, the second is rewritten and
    // false is returned; no match at all returns true.
    return every;
}
