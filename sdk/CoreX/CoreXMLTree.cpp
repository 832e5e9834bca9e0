// CoreXMLTree: lookups, values, attributes and readable text over an XML tree.
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreXMLTree.h>

#include <cstdlib>

#include <CoreX/CoreMachDebugLog.h>

namespace {

// A node without a string (null) never matches, so a name search skips such nodes; the comparison
// ignores case.
bool SameName(CFStringRef nodeString, CFStringRef name) {
    return nodeString != nullptr && CFStringCompare(nodeString, name, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

// Visits the children of tree that match the kind and the name (any when 0 / null) and
// answers how many there are, or, when want >= 0, stops at the want-th match and answers it
// in found.
CFIndex Matches(CFXMLTreeRef tree, CFXMLNodeTypeCode nodeType, CFStringRef name, CFIndex want, CFXMLTreeRef *found) {
    // The name filter runs before the kind filter, and both run only when given; matched counts
    // only children that pass both.
    CFIndex matched = 0;
    const CFIndex count = CFTreeGetChildCount(tree);
    for (CFIndex i = 0; i < count; ++i) {
        CFXMLTreeRef child = CFTreeGetChildAtIndex(tree, i);
        CFXMLNodeRef node = CFXMLTreeGetNode(child);
        if (name != nullptr && !SameName(CFXMLNodeGetString(node), name)) continue;
        if (nodeType != 0 && CFXMLNodeGetTypeCode(node) != nodeType) continue;
        // With want = -1 (GetChildCount) this never holds, so the full count is answered. Example:
        // children [a element, text, a element], name "a", kind element, want 1: the first a makes
        // matched 1, the text is skipped, and the second a meets matched == 1, becomes found, and
        // 2 is answered.
        if (matched == want) {
            *found = child;
            return matched + 1;
        }
        ++matched;
    }
    return matched;
}

// The name as a CFString (the caller releases it); null for no name.
bool MakeName(const char *name, CFStringRef &nameRef) {
    // A null name answers true with a null string, so that Matches skips the name test; only a
    // given name that fails to convert answers false.
    nameRef = nullptr;
    if (name == nullptr) return true;
    nameRef = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    return VERIFY(nameRef);
}

}  // namespace

CFXMLNodeRef CoreXMLTree::GetNodeRef() const { return mTreeRef ? CFXMLTreeGetNode(mTreeRef) : nullptr; }

CFXMLNodeTypeCode CoreXMLTree::GetNodeType() const { return CFXMLNodeGetTypeCode(GetNodeRef()); }

// result may be this view itself (stepping down: tree.GetChild(tree, ...)), so it is
// assigned only at the end; nothing found leaves it empty.
bool CoreXMLTree::GetChild(CoreXMLTree &result, CFIndex index, CFXMLNodeTypeCode nodeType, const char *name) const {
    CFXMLTreeRef found = nullptr;
    CFHolder<CFStringRef> nameRef;
    // A negative index, an invalid view or a failed name conversion skips the search, so found
    // stays null and result is emptied.
    if (VERIFY(IsValid()) && MakeName(name, *nameRef.put()) && index >= 0)
        Matches(mTreeRef, nodeType, nameRef.get(), index, &found);
    result = found;
    return found != nullptr;
}

CFIndex CoreXMLTree::GetChildCount(CFXMLNodeTypeCode nodeType, const char *name) const {
    if (!VERIFY(IsValid())) return 0;
    CFHolder<CFStringRef> nameRef;
    // A failed name conversion answers 0, the same as no matching child.
    if (!MakeName(name, *nameRef.put())) return 0;
    return Matches(mTreeRef, nodeType, nameRef.get(), -1, nullptr);
}

bool CoreXMLTree::HasChildElement(const char *name, CFIndex index) const {
    CoreXMLTree element;
    // True only when the index-th child element of that name exists.
    return GetChildElement(element, name, index) && element.IsNodeType(kCFXMLNodeTypeElement);
}

CFStringRef CoreXMLTree::GetNodeValue() const {
    CFXMLNodeRef nodeRef = GetNodeRef();
    // Without a tree there is no node; that is reported and null answered.
    if (!VERIFY(nodeRef)) return nullptr;
    CFStringRef nodeValue = nullptr;
    VERIFY(nodeValue = CFXMLNodeGetString(nodeRef));
    return nodeValue;
}

bool CoreXMLTree::GetNodeValue(std::string &out_value) const {
    // A null node value is reported inside the conversion, which then answers false with out_value
    // cleared.
    return std_stringFromCFStringRef(GetNodeValue(), out_value);
}

// The buffer has room for the terminator too: an empty string converts to "" (twice the
// largest UTF-8 size alone would be no bytes at all for it).
bool CoreXMLTree::std_stringFromCFStringRef(CFStringRef inStringRef, std::string &out_string) {
    out_string.clear();
    if (!VERIFY(inStringRef)) return false;
    const CFIndex utf8_buffer_size =
        2 * CFStringGetMaximumSizeForEncoding(CFStringGetLength(inStringRef), kCFStringEncodingUTF8) + 1;
    // A failed allocation answers false with out_string already cleared.
    char *utf8_buffer = utf8_buffer_size > 0 ? static_cast<char *>(std::malloc(size_t(utf8_buffer_size))) : nullptr;
    if (!VERIFY(utf8_buffer)) return false;
    const bool fOk = VERIFY(CFStringGetCString(inStringRef, utf8_buffer, utf8_buffer_size, kCFStringEncodingUTF8));
    // The assignment copies up to the terminator that CFStringGetCString wrote.
    if (fOk) out_string = utf8_buffer;
    std::free(utf8_buffer);
    return fOk;
}

CFStringRef CoreXMLTree::GetElementValue(const char *name, CFIndex index) const {
    CoreXMLTree element;
    GetChildElement(element, name, index);
    // A missing element leaves element empty; the validity check reports it here, unlike
    // GetElementChildTextValue, which answers null without a report.
    if (!VERIFY(element.IsValid())) return nullptr;
    CFStringRef elementText = nullptr;
    VERIFY(elementText = element.GetNodeValue());
    return elementText;
}

CFStringRef CoreXMLTree::GetElementChildTextValue(const char *name, CFIndex index) const {
    CoreXMLTree element;
    if (!GetChildElement(element, name, index)) return nullptr;
    // A count other than one is only reported; the first text child is still used, and with none,
    // text stays empty and GetNodeValue reports and answers null.
    VERIFY(element.GetChildCount(kCFXMLNodeTypeText)==1);
    CoreXMLTree text;
    element.GetChild(text, 0, kCFXMLNodeTypeText);
    CFStringRef elementText = nullptr;
    VERIFY(elementText = text.GetNodeValue());
    return elementText;
}

CFStringRef CoreXMLTree::GetElementEntityText(const char *name, CFIndex index) const {
    CoreXMLTree element;
    GetChildElement(element, name, index);
    if (!VERIFY(element.IsValid())) return nullptr;
    CFStringRef elementText = nullptr;
    // GetEntityText creates a new string; it is handed on, and the caller releases it.
    VERIFY(elementText = element.GetEntityText(true));
    return elementText;
}

// The readable text, child by child: br and hr elements give CR LF, text its text, an
// element with children its own text (when recursive), an entity reference its character
// (the predefined entities, rsquo and lsquo; any other entity its name), any other node
// its string. An element without children that is not br or hr adds nothing and is logged.
CFMutableStringRef CoreXMLTree::GetEntityText(bool recursive) const {
    // A new mutable string under the Create rule: the caller of GetEntityText releases it,
    // including when no child adds anything.
    CFMutableStringRef elementText = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (!VERIFY(elementText)) return nullptr;

    static const struct {
        CFStringRef name;
        const char *text;  // UTF-8
    } kReplacements[] = {
        {CFSTR("lt"), "<"},         {CFSTR("gt"), ">"},    {CFSTR("quot"), "\""},
        {CFSTR("amp"), "&"},        {CFSTR("rsquo"), "\xE2\x80\x99"}, {CFSTR("lsquo"), "\xE2\x80\x98"},
        {CFSTR("apos"), "'"},
    };

    const CFIndex count = CFTreeGetChildCount(mTreeRef);
    for (CFIndex i = 0; i < count; ++i) {
        const CoreXMLTree child(CFTreeGetChildAtIndex(mTreeRef, i));
        switch (child.GetNodeType()) {
            case kCFXMLNodeTypeElement: {
                CFStringRef tag = CFXMLNodeGetString(child.GetNodeRef());
                if (SameName(tag, CFSTR("br")) || SameName(tag, CFSTR("hr"))) {
                    CFStringAppend(elementText, CFSTR("\r\n"));
                } else if (CFTreeGetChildCount(child.GetTreeRef()) == 0) {
                    child.Dump("CoreXMLTree::GetElementEntityText unknown element with zero children");
                } else if (recursive) {
                    CFStringRef releaseText = nullptr;
                    CFStringRef appendText = nullptr;
                    // The child's text is a new string; the holder releases it once it has been
                    // appended. releaseText and appendText are the same reference.
                    if (VERIFY(releaseText = appendText = child.GetEntityText(true))) {
                        const auto held = CFHolder<CFStringRef>::adopt(releaseText);
                        CFStringAppend(elementText, appendText);
                    }
                }
                break;
            }
            case kCFXMLNodeTypeText: {
                CFStringRef appendText = nullptr;
                if (VERIFY(appendText = child.GetNodeValue())) CFStringAppend(elementText, appendText);
                break;
            }
            case kCFXMLNodeTypeEntityReference: {
                CFStringRef childText = CFXMLNodeGetString(child.GetNodeRef());
                if (!VERIFY(childText)) break;
                const char *replacement = nullptr;
                // Names are compared ignoring case, so "AMP" is replaced as well; the names in the
                // table are distinct, so at most one entry matches.
                for (const auto &entry : kReplacements)
                    if (SameName(childText, entry.name)) replacement = entry.text;
                if (replacement != nullptr) CFStringAppendCString(elementText, replacement, kCFStringEncodingUTF8);
                else CFStringAppend(elementText, childText);
                break;
            }
            default: {
                // Any other kind of node adds its string when it has one.
                CFStringRef nodeString = CFXMLNodeGetString(child.GetNodeRef());
                if (nodeString != nullptr) CFStringAppend(elementText, nodeString);
                break;
            }
        }
    }
    return elementText;
}

const CFXMLElementInfo *CoreXMLTree::GetElementInfo() const {
    CFXMLNodeRef nodeRef = GetNodeRef();
    if (!VERIFY(nodeRef)) return nullptr;
    // Only element nodes carry CFXMLElementInfo; any other kind is reported and answers null.
    if (!VERIFY(IsNodeType(kCFXMLNodeTypeElement))) return nullptr;
    const CFXMLElementInfo *result = nullptr;
    VERIFY(result = (const CFXMLElementInfo*)CFXMLNodeGetInfoPtr(nodeRef));
    return result;
}

// Attributes are read whatever the empty-element flag says: <link href="..."/> is flagged
// empty and has attributes.
bool CoreXMLTree::GetAttribute(CFStringRef in_attribute_name, CFStringRef &out_attribute) const {
    // out_attribute is null on every failure.
    out_attribute = nullptr;
    const CFXMLElementInfo *element = GetElementInfo();
    if (!VERIFY(element)) return false;
    if (!VERIFY(element->attributes)) return false;
    CFStringRef attributeValue = nullptr;
    // The value is borrowed from the element's attribute dictionary; a missing attribute is
    // reported and answers false.
    if (!VERIFY(attributeValue = (CFStringRef)CFDictionaryGetValue(element->attributes, in_attribute_name)))
        return false;
    out_attribute = attributeValue;
    return true;
}

bool CoreXMLTree::GetAttribute(const char *in_attribute_name, std::string &out_attribute) const {
    out_attribute.clear();
    if (!VERIFY(in_attribute_name)) return false;
    CFStringRef attributeName = nullptr;
    const bool made =
        VERIFY(attributeName = CFStringCreateWithCString(kCFAllocatorDefault, in_attribute_name, kCFStringEncodingUTF8));
    // The holder adopts the name before the check, so it is released on every return path
    // (adopting null when creation failed).
    const auto held = CFHolder<CFStringRef>::adopt(attributeName);
    if (!made) return false;
    CFStringRef attributeValue = nullptr;
    bool fOk = VERIFY(GetAttribute(attributeName,attributeValue));
    if (fOk) VERIFY(fOk = std_stringFromCFStringRef(attributeValue, out_attribute));
    return fOk;
}

bool CoreXMLTree::HasAttribute(CFStringRef in_attribute_name) const {
    CFStringRef value = nullptr;
    // A missing attribute is reported by GetAttribute before false is answered.
    return GetAttribute(in_attribute_name, value) && value != nullptr;
}

CFIndex CoreXMLTree::GetAttributeCount() const {
    const CFXMLElementInfo *element = GetElementInfo();
    if (!VERIFY(element)) return 0;
    // The count is taken from attributeOrder, not from the attribute dictionary; a missing order
    // answers 0 after a report.
    if (!VERIFY(element->attributeOrder)) return 0;
    return CFArrayGetCount(element->attributeOrder);
}

void CoreXMLTree::Dump(const char *label) const {
    CFXMLNodeRef nodeRef = GetNodeRef();
    // A null label prints as empty; the tree and node pointers print as hex numbers.
    CoreMachDebugLog("CoreXMLTree:%s tree_ref:%08lx node_ref:%08lx node_type:%d children:%d\n", label ? label : "",
                     (unsigned long)mTreeRef, (unsigned long)nodeRef, int(GetNodeType()),
                     int(CFTreeGetChildCount(mTreeRef)));
    CFStringRef nodeString = CFXMLNodeGetString(nodeRef);
    std::string node_value;
    if (nodeString != nullptr && std_stringFromCFStringRef(nodeString, node_value))
        CoreMachDebugLog("node_value:%s\n", node_value.c_str());
}
