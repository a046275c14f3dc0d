#include "zu_private/platform/Backtrace.h"

#include "zu_private/platform/File.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <sys/auxv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zu::platform {

namespace {

constexpr int kMaxFrames = 128;

// The static symbol table of one module's file, mapped read-only. Local and
// hidden functions are found here; the dynamic table that dladdr reads holds
// only the exported ones.
class ModuleSymbols {
public:
    explicit ModuleSymbols(const char* path) : path_(path)
    {
        const int fd = open_read(path, false);
        if (fd == invalid_fd)
            return;
        uint64_t size = 0;
        if (file_size(fd, &size) && size >= sizeof(Elf64_Ehdr))
            view_ = map_read(fd, size);
        close_fd(fd);
        if (!view_)
            return;
        size_ = size;
        find_tables();
    }
    ~ModuleSymbols()
    {
        if (view_)
            unmap(view_, size_);
    }
    ModuleSymbols(const ModuleSymbols&) = delete;
    ModuleSymbols& operator=(const ModuleSymbols&) = delete;

    const char* path() const { return path_; }

    // The function whose range holds the address (an offset from the
    // module's base for position-independent files), and the address's
    // offset into it.
    const char* function_at(uintptr_t address, uintptr_t base, uintptr_t* offset) const
    {
        if (!symbols_)
            return nullptr;
        const uintptr_t value = position_independent_ ? address - base : address;
        for (size_t i = 0; i < symbol_count_; ++i) {
            const Elf64_Sym& s = symbols_[i];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_name >= names_size_)
                continue;
            if (value >= s.st_value && value - s.st_value < s.st_size) {
                *offset = value - s.st_value;
                return names_ + s.st_name;
            }
        }
        return nullptr;
    }

private:
    bool holds(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }

    void find_tables()
    {
        const auto* bytes = static_cast<const unsigned char*>(view_);
        Elf64_Ehdr header;
        std::memcpy(&header, bytes, sizeof header);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
            header.e_shentsize != sizeof(Elf64_Shdr) || !holds(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
            return;
        position_independent_ = header.e_type == ET_DYN;
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header.e_shoff);
        for (size_t i = 0; i < header.e_shnum; ++i) {
            const Elf64_Shdr& table = sections[i];
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum || !holds(table.sh_offset, table.sh_size))
                continue;
            const Elf64_Shdr& strings = sections[table.sh_link];
            if (!holds(strings.sh_offset, strings.sh_size) || strings.sh_size == 0 ||
                bytes[strings.sh_offset + strings.sh_size - 1] != 0 || table.sh_offset % alignof(Elf64_Sym) != 0)
                continue;
            symbols_ = reinterpret_cast<const Elf64_Sym*>(bytes + table.sh_offset);
            symbol_count_ = table.sh_size / sizeof(Elf64_Sym);
            names_ = reinterpret_cast<const char*>(bytes + strings.sh_offset);
            names_size_ = strings.sh_size;
            return;
        }
    }

    const char* path_;
    void* view_ = nullptr;
    uint64_t size_ = 0;
    bool position_independent_ = false;
    const Elf64_Sym* symbols_ = nullptr;
    size_t symbol_count_ = 0;
    const char* names_ = nullptr;
    size_t names_size_ = 0;
};

// The base of the program's own file. Its name as the loader knows it is
// the one the program was started with, which need not open from the
// current folder; the program's file is read through /proc/self/exe.
const void* program_base()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(getauxval(AT_PHDR)), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

void append_frame(std::string& out, std::vector<std::unique_ptr<ModuleSymbols>>& modules, const void* program,
                  size_t number, void* frame)
{
    const auto address = reinterpret_cast<uintptr_t>(frame);
    char text[64];
    std::snprintf(text, sizeof text, "%2zu: 0x%016llx", number, static_cast<unsigned long long>(address));
    out += text;

    Dl_info info{};
    // A return address may lie just past the end of a call that does not
    // return: the call itself is one byte before it.
    if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0) {
        out += '\n';
        return;
    }
    const char* name = nullptr;
    uintptr_t offset = 0;
    const char* file = info.dli_fbase && info.dli_fbase == program ? "/proc/self/exe" : info.dli_fname;
    if (file && *file) {
        ModuleSymbols* module = nullptr;
        for (const auto& m : modules)
            if (std::strcmp(m->path(), file) == 0)
                module = m.get();
        if (!module) {
            modules.push_back(std::make_unique<ModuleSymbols>(file));
            module = modules.back().get();
        }
        name = module->function_at(address - 1, reinterpret_cast<uintptr_t>(info.dli_fbase), &offset);
        if (name)
            ++offset;
    }
    if (!name && info.dli_sname) {
        name = info.dli_sname;
        offset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    if (name) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        out += ' ';
        out += status == 0 && demangled ? demangled : name;
        std::free(demangled);
        std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(offset));
        out += text;
    }
    if (info.dli_fname && *info.dli_fname) {
        out += " in ";
        out += info.dli_fname;
    }
    out += '\n';
}

} // namespace

__attribute__((noinline)) std::string callstack_text(size_t skip)
{
    void* frames[kMaxFrames];
    const size_t count = static_cast<size_t>(backtrace(frames, kMaxFrames));
    // The caller's frame is the one that returns to it; frames before it
    // are this function's and those of whatever wraps the capture (a
    // sanitizer's interceptor adds one).
    void* const caller = __builtin_return_address(0);
    size_t first = 1;
    for (size_t i = 0; i < count; ++i) {
        if (frames[i] == caller) {
            first = i;
            break;
        }
    }
    std::string out;
    std::vector<std::unique_ptr<ModuleSymbols>> modules; // each file read once
    const void* program = program_base();
    for (size_t i = first + skip; i < count; ++i)
        append_frame(out, modules, program, i - first - skip, frames[i]);
    return out;
}

} // namespace zu::platform
