#include "backend/llvm_object.h"

#include "backend/comdats.h"
#include "backend/memory_tags.h"
#include "backend/new_objects.h"
#include "backend/aliases.h"
#include "backend/frame_push.h"
#include "backend/imports.h"
#include "backend/inliner.h"
#include "backend/frame_slots.h"
#include "backend/large_functions.h"
#include "backend/linker.h"
#include "backend/range_checks.h"
#include "backend/stack_probes.h"
#include "backend/object_files.h"

#include <fcntl.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/ErrorHandling.h>
#include <llvm-c/IRReader.h>
#include <llvm-c/Support.h>
#include <llvm-c/Target.h>
#include <llvm-c/Transforms/PassManagerBuilder.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Pass.h>
#include <llvm/Transforms/IPO.h>
#include <llvm/Transforms/IPO/PassManagerBuilder.h>
#include <pthread.h>
#include <unistd.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <atomic>
#include <mutex>
#include <vector>

#include "driver/errors.h"
#include "driver/name_hash.h"
#include "source/records.h"
#include "util/errors.h"
#include "util/fs.h"
#include "util/process.h"

namespace tesk {

// The digest of the compiler's sources and its LLVM (generated: cmake/source_digest.cmake).
extern const char kCodegenSourceDigest[];

namespace {

thread_local bool t_object_thread = false;
// Where an LLVM fatal error on this object thread is recorded, and for which object.
thread_local std::vector<BuildMessage>* t_messages = nullptr;
thread_local const std::string* t_object_path = nullptr;

// Takes an LLVM message: its text, and the message released.
std::string take_message(char* message) {
  std::string text = message ? message : "";
  if (message) LLVMDisposeMessage(message);
  return text;
}

// Everything one compilation owns; released on every path out.
struct LlvmUnit {
  LLVMContextRef context = nullptr;
  LLVMModuleRef module = nullptr;
  LLVMTargetMachineRef machine = nullptr;
  // The functions left out of optimising, when they are made apart (move_large_functions).
  LLVMModuleRef large = nullptr;
  LLVMTargetMachineRef large_machine = nullptr;
  ~LlvmUnit() { reset(); }
  void reset() {
    if (large_machine) LLVMDisposeTargetMachine(large_machine);
    if (large) LLVMDisposeModule(large);
    large_machine = nullptr;
    large = nullptr;
    if (machine) LLVMDisposeTargetMachine(machine);
    if (module) LLVMDisposeModule(module);
    if (context) LLVMContextDispose(context);
    machine = nullptr;
    module = nullptr;
    context = nullptr;
  }
};

// Parses a buffer into u->module (the module owns the buffer from here on, also when
// parsing fails). Returns the error text, or nullopt with u->module set.
std::optional<std::string> parse_ir(LlvmUnit* u, LLVMMemoryBufferRef buffer, const char* no_parse_message) {
  u->context = LLVMContextCreate();
  LLVMContextSetOpaquePointers(u->context, 1);
  LLVMModuleRef module = nullptr;
  char* message = nullptr;
  if (LLVMParseIRInContext(u->context, buffer, &module, &message)) {
    if (module) LLVMDisposeModule(module);
    if (!message) return std::string("LLVM parse error: ") + no_parse_message;
    return "LLVM parse error: " + take_message(message);
  }
  if (message) LLVMDisposeMessage(message);
  u->module = module;
  return std::nullopt;
}

// A buffer over the text without copying it; named after the .ir file, so LLVM's
// messages name the file as they would had it read the file itself. The text ends in
// the string's terminating zero, which LLVM's lexer needs.
LLVMMemoryBufferRef text_buffer(const std::string& text, const std::string& ir_path) {
  return LLVMCreateMemoryBufferWithMemoryRange(text.c_str(), text.size(), ir_path.c_str(), 1);
}

// Tests stop a build abruptly at a named point of the object cache, as a kill from
// outside would, to show that no such moment leaves an object paired with foreign IR.
void test_kill_point(const char* point) {
  const char* at = std::getenv("TESK_TEST_KILL_AT");
  if (at && std::strcmp(at, point) == 0) ::raise(SIGKILL);
}

// Everything besides the IR text that decides the object's bytes, as a project's
// cache vouches for its objects: this compiler's file and the LLVM library's.
const std::string& compiler_codegen_identity() {
  static const std::string id = [] {
    std::string out = file_identity("/proc/self/exe");
    Dl_info info{};
    out += '\n';
    out += dladdr(reinterpret_cast<void*>(&LLVMContextCreate), &info) ? std::string(info.dli_fname) + "@" + file_identity(info.dli_fname) : "-";
    return out;
  }();
  return id;
}

// The same for the object store, which builds of other compilers share: the digest of
// the sources this compiler was built from and of the LLVM it links (made by the build,
// cmake/source_digest.cmake), and the file of a shared LLVM library, which can change
// under a built compiler. Builds of one tree with other C++ flags (the plain and the
// sanitizer build) take each other's objects; another source or LLVM never does.
const std::string& store_codegen_identity() {
  static const std::string id = [] {
    std::string out = std::string("sources ") + kCodegenSourceDigest + "\nllvm ";
    Dl_info llvm{};
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&LLVMContextCreate), &llvm) ||
        !dladdr(reinterpret_cast<void*>(&compiler_codegen_identity), &self)) {
      return out + "? " + compiler_codegen_identity();
    }
    if (llvm.dli_fbase == self.dli_fbase) return out + "linked in";
    return out + llvm.dli_fname + "@" + file_identity(llvm.dli_fname);
  }();
  return id;
}

// The inputs of code generation besides the module's text.
std::string codegen_inputs(const std::string& identity, const Target& target, bool optimise, bool whole_program) {
  std::string out = identity;
  out += '\n';
  out += llvm_triple(target);
  out += optimise ? " O3" : " O0";
  out += whole_program ? " whole\n" : "\n";
  return out;
}

// IR text without its comments, which LLVM does not read: from a ";" outside a quoted
// string or name to the end of its line (LLVM writes a quote in a string as \22, so
// every quote opens or closes one). The object store keys its entries by this, as the
// comments name the paths of the unit's files: another build tree's runtime package
// or another directory of the same program makes the same object.
void append_ir_code(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* from = p;
  bool quoted = false;
  for (; p < end; p++) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ';' && !quoted) {
      out.append(from, p);
      const void* eol = std::memchr(p, '\n', static_cast<size_t>(end - p));
      p = eol ? static_cast<const char*>(eol) : end;
      from = p;
      if (p == end) break;
    }
  }
  out.append(from, end);
}

// The head of a store entry: the inputs of code generation with the lengths of the
// code of the unit's IR and of its imports, then that code (the text without its
// comments); the object follows it.
struct StoreHead {
  std::string inputs;
  std::string code;
};

StoreHead store_entry_head(std::string_view ir_text, std::string_view imports, const Target& target,
                           bool optimise, bool whole_program) {
  StoreHead head;
  head.code.reserve(ir_text.size() + imports.size());
  append_ir_code(head.code, ir_text);
  const size_t text_size = head.code.size();
  append_ir_code(head.code, imports);
  head.inputs = "tesk-object-store 3\n";
  head.inputs += codegen_inputs(store_codegen_identity(), target, optimise, whole_program);
  head.inputs += std::to_string(text_size) + " " + std::to_string(head.code.size() - text_size);
  head.inputs += '\n';
  return head;
}

std::string store_entry_name(const StoreHead& head) { return name_hash_text({head.inputs, head.code}) + ".entry"; }

bool write_stamp(const std::string& path, const ObjectStamp& stamp) {
  return write_file_atomic(path, {stamp.head, stamp.text, stamp.imports});
}

// The object of a store entry: the entry starts with this unit's head, then the
// object's fingerprint on a line, then the object with those bytes. An entry cut
// short or overwritten anywhere serves nothing.
bool store_entry_object(std::string_view entry, const StoreHead& head, std::string_view* object) {
  for (std::string_view part : {std::string_view(head.inputs), std::string_view(head.code)}) {
    if (entry.substr(0, part.size()) != part) return false;
    entry.remove_prefix(part.size());
  }
  std::string_view rest = entry;
  size_t eol = rest.find('\n');
  if (eol == std::string_view::npos) return false;
  std::string_view bytes = rest.substr(eol + 1);
  if (bytes.empty() || object_fingerprint(bytes) != rest.substr(0, eol)) return false;
  *object = bytes;
  return true;
}

// A whole file mapped read-only while this lives, without the build's file recording:
// a store entry is compared and its object copied where the page cache holds it. Entries
// are replaced by renaming, never rewritten in place, so the mapped bytes stay. Anything
// but a regular file (a directory, a FIFO, a device) is no entry: O_NONBLOCK keeps the
// open of a FIFO from waiting for a writer, and reading a regular file ignores it.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = data;
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Empty when the file is missing, empty or unreadable.
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Whole file content without the build's file recording; nullopt when unreadable or
// not a regular file.
std::optional<std::string> store_read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// A name no other process or thread writes at the same time.
std::string private_temp_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
}

bool write_whole_under_private_name(const std::string& path, std::initializer_list<std::string_view> parts) {
  std::string tmp = private_temp_name(path);
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (std::string_view part : parts) ok = ok && std::fwrite(part.data(), 1, part.size(), f) == part.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok && rename_file(tmp, path)) return true;
  remove_file(tmp);
  return false;
}

// Writes the object's bytes; the system's reason when that fails. Tests point the
// file at /dev/full (TESK_TEST_FULL_DISK, any value) to meet a real "no space" on the
// write.
std::optional<std::string> write_object(const std::string& path, const char* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  if (std::getenv("TESK_TEST_FULL_DISK")) {
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
      ::dup2(full, fd);
      ::close(full);
    }
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::string(std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // A file system that reports a full disk only on close must fail here too.
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

// LLVM ends the process after a fatal error unless the handler never returns. On an
// object thread that exit would run while other threads still compile: the error is
// recorded as the thread's build error and the thread alone ends.
void llvm_fatal_error(const char* reason) {
  std::string text = reason ? reason : "";
  if (t_object_thread && t_messages) {
    global_lock();
    t_messages->push_back(
        BuildMessage{MSG_ERROR, "LLVM failed to create .o file: " + (t_object_path ? *t_object_path : "") + ": " + text});
    global_unlock();
    ::pthread_exit(nullptr);
  }
  backend_fatal("LLVM ERROR: " + text);
}

// Tests raise an LLVM fatal error at a named point of an object thread.
void test_fatal_point(const char* point) {
  const char* at = std::getenv("TESK_TEST_LLVM_FATAL_AT");
  if (at && std::strcmp(at, point) == 0) llvm::report_fatal_error("test fatal error", false);
}

// Writes the object under a temporary name and moves it into place when complete, so
// the object path never holds a partly written file; the error text on failure.
std::optional<std::string> place_object(const std::string& partial, const std::string& object_path,
                                        std::string_view bytes) {
  if (auto failed = write_object(partial, bytes.data(), bytes.size())) {
    remove_file(partial);
    return "LLVM failed to create .o file: " + object_path + ": " + *failed;
  }
  test_kill_point("object-partial");
  if (!rename_file(partial, object_path)) {
    std::string reason = std::strerror(errno);
    remove_file(partial);
    return "LLVM failed to create .o file: " + object_path + ": " + reason;
  }
  test_kill_point("object-written");
  // The record that vouches for the object's bytes. Without it the object is never
  // reused, so a failure here costs only a compile.
  if (!write_file_atomic(object_sum_path(object_path), object_fingerprint(bytes))) {
    backend_print("Failed to update: " + object_sum_path(object_path));
  }
  return std::nullopt;
}

// Functions left out of optimising are made apart at the code generator's lowest level
// where the system linker can join the two objects into the unit's one.
bool makes_large_functions_apart(const Target& target) { return target.os == "linux" && is_native(target); }

// The unit's functions left out of optimising go into u->large with a machine of their
// own. The shared symbols' names come from the IR text: the same text gives the same
// object, and no other unit's object has them.
void split_unit(LlvmUnit* u, const std::string& ir_text, const Target& target) {
  u->large = LLVMModuleCreateWithNameInContext("large functions", u->context);
  size_t length = 0;
  const char* source = LLVMGetSourceFileName(u->module, &length);
  LLVMSetSourceFileName(u->large, source, length);
  std::string prefix = "tesk.large." + name_hash_text(object_fingerprint(ir_text)) + ".";
  if (move_large_functions(u->module, u->large, prefix) == 0) {
    LLVMDisposeModule(u->large);
    u->large = nullptr;
    return;
  }
  u->large_machine = create_target_machine(u->large, target, LLVMCodeGenLevelNone);
}

// The object code of a module; the error text on failure.
std::optional<std::string> emit_object(LLVMTargetMachineRef machine, LLVMModuleRef module,
                                       LLVMMemoryBufferRef* object) {
  char* message = nullptr;
  if (LLVMTargetMachineEmitToMemoryBuffer(machine, module, LLVMObjectFile, &message, object)) {
    if (message) return "LLVM failed to create .o file: " + take_message(message);
    return std::string("LLVM failed to create .o file");
  }
  if (message) LLVMDisposeMessage(message);
  return std::nullopt;
}

// The unit's one object from the objects of its two parts, by the system linker's
// relocatable output; the error text on failure.
std::optional<std::string> combine_objects(const std::string& object_path, std::string_view first,
                                           std::string_view second, std::string* whole) {
  std::string paths[3] = {private_temp_name(object_path), private_temp_name(object_path),
                          private_temp_name(object_path)};
  std::optional<std::string> failed = write_object(paths[0], first.data(), first.size());
  if (!failed) failed = write_object(paths[1], second.data(), second.size());
  if (!failed) {
    ProcessResult r = run_process({"ld", "-r", "-o", paths[2], paths[0], paths[1]}, false);
    std::optional<std::string> bytes;
    if (r.exit_code != 0) {
      failed = "ld -r: " + r.output;
    } else if (!(bytes = store_read_file(paths[2]))) {
      failed = "cannot read " + paths[2];
    } else {
      *whole = std::move(*bytes);
    }
  }
  for (const std::string& path : paths) remove_file(path);
  if (failed) return "LLVM failed to create .o file: " + object_path + ": " + *failed;
  return std::nullopt;
}

void optimise_module(LLVMModuleRef module, LLVMTargetMachineRef machine) {
  LLVMPassManagerBuilderRef builder = LLVMPassManagerBuilderCreate();
  LLVMPassManagerBuilderSetOptLevel(builder, 3);
  LLVMPassManagerBuilderSetSizeLevel(builder, 0);
  llvm::unwrap(builder)->Inliner = create_budget_inliner(1000);
  // The C interface leaves the straight-line vectoriser off; C compilers run it at -O2.
  llvm::unwrap(builder)->SLPVectorize = true;
  // Loops get their check-free copies before redundant loads are removed, so the
  // copies' loads can move.
  llvm::unwrap(builder)->addExtension(
      llvm::PassManagerBuilder::EP_LoopOptimizerEnd,
      [](const llvm::PassManagerBuilder&, llvm::legacy::PassManagerBase& passes) {
        passes.add(create_range_check_pass());
      });
  // Cold paths (a panic with its message) move out of line before inlining, so that
  // what is left of a small function is weighed alone.
  llvm::unwrap(builder)->addExtension(
      llvm::PassManagerBuilder::EP_ModuleOptimizerEarly,
      [](const llvm::PassManagerBuilder&, llvm::legacy::PassManagerBase& passes) {
        passes.add(llvm::createHotColdSplittingPass());
      });
  LLVMPassManagerRef function_passes = LLVMCreateFunctionPassManagerForModule(module);
  LLVMPassManagerRef module_passes = LLVMCreatePassManager();
  // The target's cost model and layout guide inlining, unrolling and vectorising.
  LLVMAddAnalysisPasses(machine, function_passes);
  LLVMAddAnalysisPasses(machine, module_passes);
  LLVMPassManagerBuilderPopulateFunctionPassManager(builder, function_passes);
  LLVMPassManagerBuilderPopulateModulePassManager(builder, module_passes);
  LLVMPassManagerBuilderDispose(builder);
  LLVMInitializeFunctionPassManager(function_passes);
  for (LLVMValueRef fn = LLVMGetFirstFunction(module); fn; fn = LLVMGetNextFunction(fn)) {
    if (!is_large_function(fn)) LLVMRunFunctionPassManager(function_passes, fn);
  }
  LLVMFinalizeFunctionPassManager(function_passes);
  LLVMRunPassManager(module_passes, module);
  LLVMDisposePassManager(function_passes);
  LLVMDisposePassManager(module_passes);
}

// Parses and verifies the unit's text into u, with the triple, layout and machine of
// the target (the optimiser works with the layout and cost model of the machine it
// emits for). Returns the error text, or nullopt.
std::optional<std::string> load_unit(LlvmUnit* u, const std::string& ir_text, const std::string& ir_path,
                                     const Target& target) {
  if (auto err = parse_ir(u, text_buffer(ir_text, ir_path), "<no-error-message>")) return err;
  if (!u->module) return std::string("LLVM error: Module was not created");
  char* message = nullptr;
  if (LLVMVerifyModule(u->module, LLVMReturnStatusAction, &message)) {
    if (!message) return std::string("LLVM verify error: <no-error-message>");
    return "LLVM error in: " + ir_path + "\nLLVM verify error: " + take_message(message);
  }
  // The verifier leaves an empty message on success.
  if (message) LLVMDisposeMessage(message);
  u->machine = create_target_machine(u->module, target);
  return std::nullopt;
}

// Tests read what the back end made of a unit: TESK_DUMP_OPT_IR names a directory
// where each unit's final module goes, under the .ir file's own name.
void dump_optimised(LLVMModuleRef module, const std::string& ir_path) {
  const char* dir = std::getenv("TESK_DUMP_OPT_IR");
  if (!dir || !*dir) return;
  size_t slash = ir_path.find_last_of('/');
  std::string path = std::string(dir) + "/" + (slash == std::string::npos ? ir_path : ir_path.substr(slash + 1));
  char* message = nullptr;
  if (LLVMPrintModuleToFile(module, path.c_str(), &message)) backend_print("Failed to write: " + path);
  if (message) LLVMDisposeMessage(message);
}

}  // namespace

void backend_print(std::string_view line) {
  std::string s(line);
  s += '\n';
  std::fwrite(s.data(), 1, s.size(), stdout);
}

void mark_object_thread(std::vector<BuildMessage>* messages, const std::string* object_path) {
  t_object_thread = true;
  t_messages = messages;
  t_object_path = object_path;
}

[[noreturn]] void backend_exit() {
  if (t_object_thread) {
    std::fflush(stdout);
    std::_Exit(1);
  }
  exit_process(1);
}

[[noreturn]] void backend_fatal(std::string_view line) {
  backend_print(line);
  backend_exit();
}

void init_llvm_targets() {
  static std::once_flag once;
  std::call_once(once, [] {
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    LLVMInitializeX86AsmPrinter();
    LLVMInitializeAArch64TargetInfo();
    LLVMInitializeAArch64Target();
    LLVMInitializeAArch64TargetMC();
    LLVMInitializeAArch64AsmPrinter();
    // The AArch64 stack probes are inline assembly (backend/stack_probes).
    LLVMInitializeAArch64AsmParser();
    LLVMInstallFatalErrorHandler(llvm_fatal_error);
    // A load whose value the first iteration already has (fannkuch's perm[0], read as
    // the loop's bound) is read once per iteration on the back edge instead: the
    // first iteration then starts without waiting on memory.
    // A cold path moves out of line even when it reads many of the function's values
    // (a panic message built from its locals): the call is never made on the hot path.
    std::vector<const char*> args = {"tesk", "-enable-split-backedge-in-load-pre", "-hotcoldsplit-max-params=16"};
    LLVMParseCommandLineOptions(static_cast<int>(args.size()), args.data(), nullptr);
  });
}

std::string llvm_triple(const Target& target) {
  if (target.arch == "x64") {
    if (target.os == "linux") return "x86_64-pc-linux-gnu";
    if (target.os == "macos") return "x86_64-apple-darwin";
    if (target.os == "win") return "x86_64-pc-windows-msvc";
  } else if (target.arch == "arm64") {
    if (target.os == "linux") return "aarch64-pc-linux-gnu";
    if (target.os == "macos") return "arm64-apple-darwin";
    if (target.os == "win") return "aarch64-pc-windows-msvc";
  }
  return "";
}

LLVMTargetMachineRef create_target_machine(LLVMModuleRef module, const Target& target, LLVMCodeGenOptLevel level) {
  if (target.arch != "x64" && target.arch != "arm64") backend_fatal("Unknown architecture (bug)");
  std::string triple = llvm_triple(target);
  if (triple.empty()) {
    log_line("❌", "Could not figure out the LLVM triple");
    backend_exit();
  }
  LLVMTargetRef target_ref = nullptr;
  char* message = nullptr;
  if (LLVMGetTargetFromTriple(triple.c_str(), &target_ref, &message)) {
    if (message) backend_fatal("LLVM - Unknow target: " + take_message(message));
    backend_fatal("LLVM - Unknow target");
  }
  if (message) LLVMDisposeMessage(message);
  if (!target_ref) backend_fatal("LLVM failed to create target object (bug)");
  LLVMTargetMachineRef machine = LLVMCreateTargetMachine(target_ref, triple.c_str(), "generic", nullptr,
                                                         level, LLVMRelocPIC,
                                                         LLVMCodeModelDefault);
  if (!machine) backend_fatal("LLVM failed to create target machine object (bug)");
  LLVMTargetDataRef data = LLVMCreateTargetDataLayout(machine);
  char* layout = LLVMCopyStringRepOfTargetData(data);
  LLVMSetTarget(module, triple.c_str());
  LLVMSetDataLayout(module, layout);
  LLVMDisposeMessage(layout);
  LLVMDisposeTargetData(data);
  return machine;
}

ObjectStamp object_stamp(std::string_view ir_text, std::string_view imports, const Target& target, bool optimise,
                         bool whole_program) {
  // Imports only serve the optimiser.
  if (!optimise) imports = {};
  // The inputs and the text each go in after their length, so no two stamps of other
  // inputs, text and imports are the same bytes.
  std::string inputs = codegen_inputs(compiler_codegen_identity(), target, optimise, whole_program);
  return ObjectStamp{"tesk-object-stamp 1\n" + std::to_string(inputs.size()) + ":" + inputs +
                         std::to_string(ir_text.size()) + ":",
                     ir_text, imports};
}

std::string object_stamp_text(const ObjectStamp& stamp) {
  std::string out;
  out.reserve(stamp.head.size() + stamp.text.size() + stamp.imports.size());
  out += stamp.head;
  out += stamp.text;
  out += stamp.imports;
  return out;
}

std::optional<std::string> compile_ir_file(const std::string& ir_path, const std::string& prev_ir_path,
                                           const std::string& object_path, const Target& target,
                                           bool optimise) {
  LLVMMemoryBufferRef buffer = nullptr;
  char* message = nullptr;
  LLVMCreateMemoryBufferWithContentsOfFile(ir_path.c_str(), &buffer, &message);
  if (message) {
    if (buffer) LLVMDisposeMemoryBuffer(buffer);
    return "LLVM create buffer error: " + take_message(message);
  }
  if (!buffer) return std::string("LLVM failed to load IR content");
  std::string text(LLVMGetBufferStart(buffer), LLVMGetBufferSize(buffer));
  LLVMDisposeMemoryBuffer(buffer);
  return compile_ir_text(text, ir_path, prev_ir_path, object_path, target, optimise);
}

std::optional<std::string> compile_ir_text(const std::string& ir_text, const std::string& ir_path,
                                           const std::string& prev_ir_path, const std::string& object_path,
                                           const Target& target, bool optimise, const std::string& store_dir,
                                           bool store_read, std::string_view imports, bool whole_program) {
  // The stamp goes first: from here until the new stamp is in place, a build that
  // dies at any moment leaves a unit without stamp, which the next build compiles.
  if (!remove_file(prev_ir_path)) return "Failed to remove: " + prev_ir_path;
  const ObjectStamp stamp = object_stamp(ir_text, imports, target, optimise, whole_program);
  imports = stamp.imports;

  StoreHead store_head;
  std::string store_entry;
  if (!store_dir.empty()) {
    store_head = store_entry_head(ir_text, imports, target, optimise, whole_program);
    store_entry = path_join(store_dir, store_entry_name(store_head));
  }
  // A dump of the optimised module (TESK_DUMP_OPT_IR) needs the module made here.
  const char* dump_dir = std::getenv("TESK_DUMP_OPT_IR");
  if (!store_entry.empty() && store_read && !(dump_dir && *dump_dir)) {
    MappedFile entry(store_entry);
    std::string_view object;
    if (store_entry_object(entry.bytes(), store_head, &object)) {
      if (auto err = place_object(private_temp_name(object_path), object_path, object)) return err;
      if (!write_stamp(prev_ir_path, stamp)) backend_print("Failed to update: " + prev_ir_path);
      return std::nullopt;
    }
  }

  LlvmUnit u;
  if (auto err = load_unit(&u, ir_text, ir_path, target)) return err;
  if (!imports.empty() && !link_imports(u.module, imports)) {
    // A link that failed part way leaves the module unknown: it is made again without.
    u.reset();
    if (auto err = load_unit(&u, ir_text, ir_path, target)) return err;
  }
  fit_comdats_to_triple(u.module, LLVMGetTarget(u.module));
  canonical_frames(u.module);
  call_aliased_functions(u.module);
  clear_dead_slots(u.module);
  if (optimise) {
    limit_large_functions(u.module);
    drop_repeated_clears(u.module);
    sink_frame_pushes(u.module);
    mark_cold_calls(u.module);
    forward_slot_values(u.module);
    mark_frame_aliasing(u.module);
    mark_array_accesses(u.module);
    mark_property_accesses(u.module, whole_program);
    mark_new_objects(u.module);
    with_large_bodies_set_aside(u.module, [&] { optimise_module(u.module, u.machine); });
    drop_object_copies(u.module);
    if (makes_large_functions_apart(target)) split_unit(&u, ir_text, target);
  } else if (makes_large_functions_apart(target) && limit_large_functions(u.module)) {
    // Unoptimised code from the full code generator still costs it time that grows
    // faster than a huge function: such functions are made at its lowest level here too.
    split_unit(&u, ir_text, target);
  }
  probe_stack_frames(u.module, target.os, target.arch);
  if (u.large) probe_stack_frames(u.large, target.os, target.arch);
  dump_optimised(u.module, ir_path);
  if (u.large) dump_optimised(u.large, ir_path + ".large");

  LLVMMemoryBufferRef object = nullptr;
  if (auto err = emit_object(u.machine, u.module, &object)) return err;
  std::string combined;
  if (u.large) {
    LLVMMemoryBufferRef part = nullptr;
    if (auto err = emit_object(u.large_machine, u.large, &part)) {
      LLVMDisposeMemoryBuffer(object);
      return err;
    }
    auto err = combine_objects(object_path, {LLVMGetBufferStart(object), LLVMGetBufferSize(object)},
                               {LLVMGetBufferStart(part), LLVMGetBufferSize(part)}, &combined);
    LLVMDisposeMemoryBuffer(part);
    if (err) {
      LLVMDisposeMemoryBuffer(object);
      return err;
    }
  }
  test_fatal_point("object-emitted");

  std::string_view bytes(LLVMGetBufferStart(object), LLVMGetBufferSize(object));
  if (u.large) bytes = combined;
  auto failed = place_object(object_path + ".tmp", object_path, bytes);
  // A store that cannot take the entry only costs a later build the compile.
  if (!failed && !store_entry.empty()) {
    ::mkdir(store_dir.c_str(), 0755);
    write_whole_under_private_name(
        store_entry, {store_head.inputs, store_head.code, object_fingerprint(bytes) + '\n', bytes});
  }
  LLVMDisposeMemoryBuffer(object);
  if (failed) return failed;

  // The stamp is what the object was made from: the options, the bytes of the .ir
  // file, and the imports it was given.
  if (!write_stamp(prev_ir_path, stamp)) backend_print("Failed to update: " + prev_ir_path);
  return std::nullopt;
}

void write_ir_output(Build* b, Unit* unit, const std::string& ir_text) {
  auto u = std::make_unique<LlvmUnit>();
  if (auto err = parse_ir(u.get(), text_buffer(ir_text, unit->ir_path), "<no-msg>")) backend_fatal(*err);
  // A missing output is a failed build, never "IR output:" and exit code 0.
  if (!write_file(b->out_path, ir_text)) build_error(b, "Failed to write: " + b->out_path);
  // The stamp stays: it describes the unit's object file, which --ir does not make.

  // Taking a large module apart costs about a third of its parse. A build that ends
  // the process keeps it (reachable) instead; a watcher, which builds again and
  // again, releases it.
  if (!b->watch_mode) {
    static std::vector<std::unique_ptr<LlvmUnit>> kept;
    kept.push_back(std::move(u));
  }
}

}  // namespace tesk
