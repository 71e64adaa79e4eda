#include "src/HF2/hubaccess/usbtree/DevNode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/usbtree/ZeroedBuffer.h"

namespace {

constexpr size_t kTextLimit = 260;  // instance IDs and descriptions as the records keep them

// Device classes under which a hub controller's function is installed.
constexpr const char* kHceClassGuids[] = {
    "{78a1c341-4539-11d3-b88d-00c04fad5171}",
    "{4f7d1a36-2c95-4e08-9b1d-63a5e0f27c81}",
    "{88bae032-5a81-49f0-bc3d-a4ff138216d6}",
};

// The last text read from a device node; FindHceInstance hands out a pointer into it.
std::string g_DevNodeBuffer;

// The "C" locale's fold (A-Z only).
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
void LowerInPlace(std::string& s) {
    for (char& c : s) c = Lower(c);
}

// Whether text, folded to lower case, is wantedLower: without a folded copy of it.
bool FoldedEquals(std::string_view text, std::string_view wantedLower) {
    if (text.size() != wantedLower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != wantedLower[i]) return false;
    return true;
}

// Reads a text property and hands it to use, up to its first NUL, while the answer's buffer lives:
// most readers only compare it or keep a part of it.
template <class Use>
bool WithProperty(DEVINST node, ULONG property, Use&& use) {
    ULONG length = 0;
    if (CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, nullptr, &length, 0) != CR_BUFFER_SMALL ||
        length == 0)
        return false;
    ZeroedBuffer<512> buf(static_cast<ULONG>(length + 1));  // as ULONG arithmetic wraps
    auto* chars = reinterpret_cast<char*>(buf.data());
    if (CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, chars, &length, 0) != CR_SUCCESS) return false;
    use(chars ? std::string_view(chars) : std::string_view());
    return true;
}

bool DriverKeyIs(DEVINST node, std::string_view wantedLower) {
    bool same = false;
    return WithProperty(node, CM_DRP_DRIVER, [&](std::string_view key) { same = FoldedEquals(key, wantedLower); }) &&
           same;
}

// The configuration manager's answers are not trusted: a walk ends a chain on a failure whatever
// its code (a failure with code 0 looks like success), on node 0 and on a node it has already seen,
// and it visits a bounded number of nodes.
constexpr size_t kMaxDevNodes = 100000;

class DevNodeWalk {
public:
    bool Enter(DEVINST node) {
        if (node == 0 || seenCount_ >= kMaxDevNodes) return false;
        if (!See(node)) return false;
        ++seenCount_;
        return true;
    }
    DEVINST Child(DEVINST node) {
        DEVINST next = 0;
        return CM_Get_Child(&next, node, 0) == CR_SUCCESS && Enter(next) ? next : 0;
    }
    DEVINST Sibling(DEVINST node) {
        DEVINST next = 0;
        return CM_Get_Sibling(&next, node, 0) == CR_SUCCESS && Enter(next) ? next : 0;
    }

private:
    // Whether the node is new, marking it seen. Nodes of a machine have small numbers: those are
    // marked in a bit table, any others in a set.
    bool See(DEVINST node) {
        constexpr DEVINST kTableNodes = 1u << 16;
        if (node >= kTableNodes) return seenOthers_.insert(node).second;
        if (node >= seenSmall_.size()) seenSmall_.resize(std::max<size_t>(node + 1, 2 * seenSmall_.size()), false);
        if (seenSmall_[node]) return false;
        seenSmall_[node] = true;
        return true;
    }

    std::vector<bool> seenSmall_;
    std::unordered_set<DEVINST> seenOthers_;
    size_t seenCount_ = 0;
};

// Depth first from root (its siblings are not looked at), each node before its children; stops at
// the first node that visit accepts and answers it, or 0.
template <class Visit>
DEVINST WalkDevNodes(DEVINST root, Visit&& visit) {
    DevNodeWalk walk;
    if (!walk.Enter(root)) return 0;
    std::vector<DEVINST> above;  // the nodes whose later siblings are still to come
    DEVINST node = root;
    for (;;) {
        if (visit(node)) return node;
        if (const DEVINST child = walk.Child(node)) {
            above.push_back(node);
            node = child;
            continue;
        }
        for (;;) {
            if (above.empty()) return 0;
            if (const DEVINST sibling = walk.Sibling(node)) {
                node = sibling;
                break;
            }
            node = above.back();
            above.pop_back();
        }
    }
}

// While a tree walk runs, the device nodes by driver key (lower case; the first in walk order),
// made by one pass on the first lookup. Lookups check a node again before they take it.
struct DriverKeyHash {
    using is_transparent = void;  // looked up by a view of a folded key
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
struct DriverKeyIndex {
    DriverKeyIndex() { nodes.reserve(64); }  // the devices of most machines, without a rehash
    bool built = false;
    std::unordered_map<std::string, DEVINST, DriverKeyHash, std::equal_to<>> nodes;
};
DriverKeyIndex* g_DriverKeyIndex = nullptr;

std::optional<DEVINST> Indexed(DEVINST root, std::string_view wantedLower) {
    DriverKeyIndex* index = g_DriverKeyIndex;
    if (!index) return std::nullopt;
    if (!index->built) {
        index->built = true;
        WalkDevNodes(root, [index](DEVINST node) {
            WithProperty(node, CM_DRP_DRIVER, [&](std::string_view key) {
                std::string lower(key);
                LowerInPlace(lower);
                index->nodes.try_emplace(std::move(lower), node);
            });
            return false;
        });
    }
    const auto it = index->nodes.find(wantedLower);
    if (it != index->nodes.end() && DriverKeyIs(it->second, wantedLower)) return it->second;
    return std::nullopt;
}

CONFIGRET FindNode(const char* driverKey, DEVINST& found) {
    DEVINST root = 0;
    const CONFIGRET r = CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL);
    if (r != CR_SUCCESS) return r;
    if (!driverKey) return CR_NO_SUCH_DEVNODE;
    std::string folded(driverKey);
    LowerInPlace(folded);
    const std::string_view wanted(folded);
    if (auto node = Indexed(root, wanted)) {
        found = *node;
        return CR_SUCCESS;
    }
    const DEVINST node = WalkDevNodes(root, [wanted](DEVINST n) { return DriverKeyIs(n, wanted); });
    if (node == 0) return CR_NO_SUCH_DEVNODE;
    found = node;
    return CR_SUCCESS;
}

bool HasHceClass(DEVINST node) {
    bool found = false;
    WithProperty(node, CM_DRP_DRIVER, [&](std::string_view text) {
        std::string key(text);
        LowerInPlace(key);
        for (const char* guid : kHceClassGuids)
            if (key.find(guid) != std::string::npos) found = true;
    });
    return found;
}

const char* Hold(DEVINST node) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(node, id, static_cast<ULONG>(sizeof id), 0) != CR_SUCCESS) return nullptr;
    g_DevNodeBuffer = id;
    return g_DevNodeBuffer.c_str();
}

}  // namespace

DevNodeLookupScope::DevNodeLookupScope() {
    if (!g_DriverKeyIndex) {
        g_DriverKeyIndex = new DriverKeyIndex;
        owner_ = true;
    }
}

DevNodeLookupScope::~DevNodeLookupScope() {
    if (!owner_) return;
    delete g_DriverKeyIndex;
    g_DriverKeyIndex = nullptr;
}

CONFIGRET FindDeviceByDriverKey(const char* driverKey, std::string& instanceId, std::string& description) {
    DEVINST node = 0;
    const CONFIGRET r = FindNode(driverKey, node);
    if (r != CR_SUCCESS) return r;
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(node, id, static_cast<ULONG>(sizeof id), 0) != CR_SUCCESS) return CR_FAILURE;
    instanceId.assign(std::string_view(id).substr(0, kTextLimit - 1));
    description.clear();
    WithProperty(node, CM_DRP_DEVICEDESC,
                 [&](std::string_view text) { description.assign(text.substr(0, kTextLimit - 1)); });
    return CR_SUCCESS;
}

const char* FindHceInstance(const char* driverKey, uint8_t deviceClass) {
    DEVINST node = 0;
    if (FindNode(driverKey, node) != CR_SUCCESS) return nullptr;
    if (deviceClass != 0x00 && deviceClass != 0xEF) return Hold(node);
    // The device itself, then its first child and that child's next two siblings. A device without
    // children is not looked past: its siblings are other devices of the same hub.
    std::vector<DEVINST> candidates{node};
    DevNodeWalk walk;
    walk.Enter(node);
    DEVINST next = walk.Child(node);
    for (int i = 0; next != 0 && i < 3; ++i) {
        candidates.push_back(next);
        next = i < 2 ? walk.Sibling(next) : 0;
    }
    for (DEVINST c : candidates)
        if (HasHceClass(c)) return Hold(c);
    WriteLog(1, "There are no sibling and child found");
    return nullptr;
}
