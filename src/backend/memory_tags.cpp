#include "backend/memory_tags.h"

#include <llvm-c/Core.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ir/unit_ir.h"

namespace tesk {

namespace {

constexpr const char* kArrayPrefix = "tesk__type__Array-";  // its instances' symbols
constexpr const char* kThis = "arg.this.0";
constexpr int64_t kDataOffset = 8;
constexpr const char* kPropertyRoot = "tesk properties";

bool is_op(LLVMValueRef v, LLVMOpcode op) { return LLVMIsAInstruction(v) && LLVMGetInstructionOpcode(v) == op; }

// Byte offset of ptr into the object `self` when it is `self` or an i8 step from it
// by a constant; -1 otherwise.
int64_t field_offset(LLVMValueRef ptr, LLVMValueRef self) {
  if (ptr == self) return 0;
  if (!is_op(ptr, LLVMGetElementPtr) || LLVMGetNumOperands(ptr) != 2 || LLVMGetOperand(ptr, 0) != self) return -1;
  LLVMTypeRef step = LLVMGetGEPSourceElementType(ptr);
  if (LLVMGetTypeKind(step) != LLVMIntegerTypeKind || LLVMGetIntTypeWidth(step) != 8) return -1;
  LLVMValueRef index = LLVMGetOperand(ptr, 1);
  if (!LLVMIsAConstantInt(index)) return -1;
  return LLVMConstIntGetSExtValue(index);
}

bool is_header(LLVMValueRef ptr, LLVMValueRef self) {
  int64_t at = field_offset(ptr, self);
  return at == 0 || at == kDataOffset;
}

// The reference p holds with its tag bits cleared: p = inttoptr(ptrtoint(r) & -4)
// gives r; nullptr for any other p.
LLVMValueRef untagged(LLVMValueRef p) {
  if (!is_op(p, LLVMIntToPtr)) return nullptr;
  LLVMValueRef masked = LLVMGetOperand(p, 0);
  if (!is_op(masked, LLVMAnd) || !LLVMIsAConstantInt(LLVMGetOperand(masked, 1))) return nullptr;
  if (LLVMConstIntGetSExtValue(LLVMGetOperand(masked, 1)) != -4) return nullptr;
  LLVMValueRef word = LLVMGetOperand(masked, 0);
  return is_op(word, LLVMPtrToInt) ? LLVMGetOperand(word, 0) : nullptr;
}

// An element of self: one index step from `data` with its tag bits cleared.
bool is_element(LLVMValueRef ptr, LLVMValueRef self) {
  if (!is_op(ptr, LLVMGetElementPtr) || LLVMGetNumOperands(ptr) != 2) return false;
  LLVMValueRef data = untagged(LLVMGetOperand(ptr, 0));
  return data && is_op(data, LLVMLoad) && field_offset(LLVMGetOperand(data, 0), self) == kDataOffset;
}

LLVMValueRef access_pointer(LLVMValueRef i) {
  if (is_op(i, LLVMLoad)) return LLVMGetOperand(i, 0);
  if (is_op(i, LLVMStore)) return LLVMGetOperand(i, 1);
  return nullptr;
}

// A root of type-based tags; accesses tagged under different roots may alias.
LLVMMetadataRef tag_root(LLVMContextRef ctx, const char* name) {
  LLVMMetadataRef name_md = LLVMMDStringInContext2(ctx, name, std::strlen(name));
  return LLVMMDNodeInContext2(ctx, &name_md, 1);
}

// A scalar type-based access tag under the given root.
LLVMValueRef access_tag(LLVMContextRef ctx, LLVMMetadataRef root, const char* name) {
  LLVMMetadataRef zero = LLVMValueAsMetadata(LLVMConstInt(LLVMInt64TypeInContext(ctx), 0, 0));
  LLVMMetadataRef type_parts[3] = {LLVMMDStringInContext2(ctx, name, std::strlen(name)), root, zero};
  LLVMMetadataRef type = LLVMMDNodeInContext2(ctx, type_parts, 3);
  LLVMMetadataRef tag_parts[3] = {type, type, zero};
  return LLVMMetadataAsValue(ctx, LLVMMDNodeInContext2(ctx, tag_parts, 3));
}

// A whole object: a reference read from a frame slot, a field or an element (not a
// plain local, which may hold any address) or returned by a call, with its tag bits
// cleared; never an address computed from another.
bool is_object(LLVMValueRef p) {
  if (LLVMValueRef r = untagged(p)) p = r;
  if (is_op(p, LLVMLoad)) return !LLVMIsAAllocaInst(LLVMGetOperand(p, 0));
  if (is_op(p, LLVMCall)) {
    LLVMValueRef callee = LLVMGetCalledValue(p);
    size_t len = 0;
    const char* name = callee && LLVMIsAFunction(callee) ? LLVMGetValueName2(callee, &len) : nullptr;
    return name && !(len >= 5 && std::strncmp(name, "llvm.", 5) == 0);
  }
  return false;
}

// A property access: an i8 step by an i32 constant (raw @ptrv steps are i64).
int64_t property_offset(LLVMValueRef ptr) {
  if (!is_op(ptr, LLVMGetElementPtr) || LLVMGetNumOperands(ptr) != 2) return -1;
  LLVMValueRef index = LLVMGetOperand(ptr, 1);
  if (!LLVMIsAConstantInt(index) || LLVMGetIntTypeWidth(LLVMTypeOf(index)) != 32) return -1;
  return field_offset(ptr, LLVMGetOperand(ptr, 0));
}

bool is_scalar(LLVMTypeRef t) {
  switch (LLVMGetTypeKind(t)) {
    case LLVMIntegerTypeKind:
    case LLVMDoubleTypeKind:
    case LLVMFloatTypeKind:
    case LLVMPointerTypeKind:
      return true;
    default:
      return false;
  }
}

}  // namespace

LLVMValueRef frame_slot_tag(LLVMContextRef ctx) {
  return access_tag(ctx, tag_root(ctx, kPropertyRoot), "frame slot");
}

namespace {

// The functions whose property accesses are tagged: those the module's list names
// (linked in beside the unit's text): the runtime's containers and text where the
// program makes no views of the records they touch, and the program's functions that
// only touch classes no code views (ir/class_views.h). Any other code may view memory
// through a class or struct at any address (`(p + 8).@cast(Pair)`), so a reference it
// holds may start inside another object and its accesses claim nothing. A module
// without the list tags nothing.
std::unordered_set<LLVMValueRef> tagged_functions(LLVMModuleRef module) {
  std::unordered_set<LLVMValueRef> out;
  unsigned lists = LLVMGetNamedMetadataNumOperands(module, kTaggedFunctions);
  std::vector<LLVMValueRef> nodes(lists);
  if (lists > 0) LLVMGetNamedMetadataOperands(module, kTaggedFunctions, nodes.data());
  for (LLVMValueRef node : nodes) {
    std::vector<LLVMValueRef> items(LLVMGetMDNodeNumOperands(node));
    if (!items.empty()) LLVMGetMDNodeOperands(node, items.data());
    for (LLVMValueRef item : items) {
      unsigned len = 0;
      const char* name = item ? LLVMGetMDString(item, &len) : nullptr;
      if (!name) continue;
      LLVMValueRef fn = LLVMGetNamedFunction(module, std::string(name, len).c_str());
      if (fn) out.insert(fn);
    }
  }
  return out;
}

// Pointer parameters that always hold a whole object: every use of the function is a
// call that passes an object there, or such a parameter of its caller. An inline class
// value is an address inside another object, which is no object of its own. Only a
// module of the whole program sees every call. The program's own functions count as
// callers (a record of the runtime's that they hand on is still one), though their
// own accesses take no tags.
std::unordered_set<LLVMValueRef> whole_params(LLVMModuleRef module) {
  std::unordered_map<LLVMValueRef, std::vector<LLVMValueRef>> passed;  // parameter -> what calls pass
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    if (!LLVMGetFirstBasicBlock(fn)) continue;
    unsigned count = LLVMCountParams(fn);
    std::vector<std::vector<LLVMValueRef>> values(count);
    bool direct = true;
    for (LLVMUseRef u = LLVMGetFirstUse(fn); u && direct; u = LLVMGetNextUse(u)) {
      LLVMValueRef call = LLVMGetUser(u);
      direct = is_op(call, LLVMCall) && LLVMGetCalledValue(call) == fn && LLVMGetNumArgOperands(call) == count;
      for (unsigned k = 0; direct && k < count; k++) {
        LLVMValueRef arg = LLVMGetOperand(call, k);
        direct = arg != fn;
        values[k].push_back(arg);
      }
    }
    if (!direct) continue;
    for (unsigned k = 0; k < count; k++) {
      LLVMValueRef param = LLVMGetParam(fn, k);
      if (LLVMGetTypeKind(LLVMTypeOf(param)) == LLVMPointerTypeKind) passed[param] = std::move(values[k]);
    }
  }
  std::unordered_set<LLVMValueRef> whole;
  for (const auto& [param, values] : passed) whole.insert(param);
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = whole.begin(); it != whole.end();) {
      bool ok = true;
      for (LLVMValueRef v : passed[*it]) ok = ok && (is_object(v) || whole.count(v));
      if (ok) {
        ++it;
      } else {
        it = whole.erase(it);
        changed = true;
      }
    }
  }
  return whole;
}

}  // namespace

void mark_property_accesses(LLVMModuleRef module, bool whole_program) {
  std::unordered_set<LLVMValueRef> takes_tags = tagged_functions(module);
  if (takes_tags.empty()) return;
  std::unordered_set<LLVMValueRef> whole;
  if (whole_program) whole = whole_params(module);
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  unsigned tbaa_kind = LLVMGetMDKindIDInContext(ctx, "tbaa", 4);
  LLVMMetadataRef root = tag_root(ctx, kPropertyRoot);
  std::unordered_map<int64_t, LLVMValueRef> tags;
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    if (!LLVMGetFirstBasicBlock(fn) || !takes_tags.count(fn)) continue;
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        LLVMValueRef ptr = access_pointer(i);
        if (!ptr || LLVMGetVolatile(i) || LLVMGetOrdering(i) != LLVMAtomicOrderingNotAtomic) continue;
        if (!is_scalar(LLVMTypeOf(is_op(i, LLVMLoad) ? i : LLVMGetOperand(i, 0)))) continue;
        int64_t at = property_offset(ptr);
        LLVMValueRef base = at < 0 ? nullptr : LLVMGetOperand(ptr, 0);
        if (!base || !(is_object(base) || whole.count(base))) continue;
        LLVMValueRef& tag = tags[at];
        if (!tag) tag = access_tag(ctx, root, ("property at " + std::to_string(at)).c_str());
        LLVMSetMetadata(i, tbaa_kind, tag);
      }
    }
  }
}

void mark_array_accesses(LLVMModuleRef module) {
  LLVMContextRef ctx = LLVMGetModuleContext(module);
  unsigned tbaa_kind = LLVMGetMDKindIDInContext(ctx, "tbaa", 4);
  // An array is never an inline value (it holds a GC reference), so its fields are
  // properties of a whole object like any other: they take the property tags, and
  // the elements a tag of their own under the same root.
  LLVMMetadataRef root = tag_root(ctx, kPropertyRoot);
  LLVMValueRef length_tag = nullptr;
  LLVMValueRef data_tag = nullptr;
  LLVMValueRef element_tag = nullptr;
  size_t prefix_len = std::strlen(kArrayPrefix);
  std::unordered_set<LLVMValueRef> takes_tags = tagged_functions(module);
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    // A program's `extend` of Array has the prefix but is not Array's own code.
    if (!takes_tags.count(fn)) continue;
    size_t len = 0;
    const char* name = LLVMGetValueName2(fn, &len);
    if (len <= prefix_len || std::strncmp(name, kArrayPrefix, prefix_len) != 0) continue;
    if (!LLVMGetFirstBasicBlock(fn) || LLVMCountParams(fn) == 0) continue;
    // Methods only: the object is the receiver, never some other pointer argument.
    LLVMValueRef self = LLVMGetParam(fn, 0);
    size_t self_len = 0;
    const char* self_name = LLVMGetValueName2(self, &self_len);
    if (self_len != std::strlen(kThis) || std::strncmp(self_name, kThis, self_len) != 0) continue;
    if (!element_tag) {
      length_tag = access_tag(ctx, root, "property at 0");
      data_tag = access_tag(ctx, root, ("property at " + std::to_string(kDataOffset)).c_str());
      element_tag = access_tag(ctx, root, "array elements");
    }
    for (LLVMBasicBlockRef bb = LLVMGetFirstBasicBlock(fn); bb; bb = LLVMGetNextBasicBlock(bb)) {
      for (LLVMValueRef i = LLVMGetFirstInstruction(bb); i; i = LLVMGetNextInstruction(i)) {
        LLVMValueRef ptr = access_pointer(i);
        if (!ptr || LLVMGetVolatile(i) || LLVMGetOrdering(i) != LLVMAtomicOrderingNotAtomic) continue;
        if (is_header(ptr, self)) {
          LLVMSetMetadata(i, tbaa_kind, field_offset(ptr, self) == 0 ? length_tag : data_tag);
        } else if (is_element(ptr, self)) {
          LLVMSetMetadata(i, tbaa_kind, element_tag);
        }
      }
    }
  }
}

}  // namespace tesk
