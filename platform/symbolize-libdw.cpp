#include "platform/symbolize.h"

#include "platform/demangled-posix.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// An inlined function's name: its mangled name demangled, else its plain name.
std::string die_name(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    for (const unsigned int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
        if (dwarf_attr_integrate(die, name, &attribute) != nullptr) {
            if (const char* text = dwarf_formstring(&attribute))
                return demangled(text);
        }
    }
    if (dwarf_attr_integrate(die, DW_AT_name, &attribute) != nullptr) {
        if (const char* text = dwarf_formstring(&attribute))
            return text;
    }
    return {};
}

bool is_function(Dwarf_Die* die) {
    const int tag = dwarf_tag(die);
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

// The function (a subprogram, or a function inlined there) whose code holds the unit's address.
std::optional<Dwarf_Die> innermost_function(Dwarf_Die* unit, Dwarf_Addr address) {
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(unit, address, &scopes);
    std::optional<Dwarf_Die> found;
    for (int i = 0; i < count && !found; ++i) {
        if (is_function(&scopes[i]))
            found = scopes[i];
    }
    std::free(scopes);
    return found;
}

// The function that an inlined function's code stands in: where it was inlined.
std::optional<Dwarf_Die> enclosing_function(Dwarf_Die* inlined) {
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes_die(inlined, &scopes);
    std::optional<Dwarf_Die> found;
    for (int i = 1; i < count && !found; ++i) { // scopes[0] is the inlined function itself
        if (is_function(&scopes[i]))
            found = scopes[i];
    }
    std::free(scopes);
    return found;
}

// The process's modules as libdw sees them, reported once; libdw's handle is not safe to use from
// two threads at once, so every use holds the mutex.
class Session {
public:
    Session() {
        static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf,
                                                 dwfl_standard_find_debuginfo, nullptr, nullptr};
        m_dwfl = dwfl_begin(&callbacks);
        if (m_dwfl == nullptr)
            return;
        if (dwfl_linux_proc_report(m_dwfl, ::getpid()) != 0 ||
            dwfl_report_end(m_dwfl, nullptr, nullptr) != 0) {
            dwfl_end(m_dwfl);
            m_dwfl = nullptr;
        }
    }
    ~Session() {
        if (m_dwfl != nullptr)
            dwfl_end(m_dwfl);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::vector<CodeSource> sources(std::uintptr_t address) {
        const std::lock_guard lock(m_mutex);
        if (m_dwfl == nullptr)
            return {};
        Dwfl_Module* module = dwfl_addrmodule(m_dwfl, address);
        if (module == nullptr)
            return {};
        // The line of the code at the address, and the function whose symbol holds it.
        std::string file;
        int line = 0;
        if (Dwfl_Line* source_line = dwfl_module_getsrc(module, address)) {
            if (const char* name =
                    dwfl_lineinfo(source_line, nullptr, &line, nullptr, nullptr, nullptr))
                file = name;
        }
        const char* symbol = dwfl_module_addrname(module, address);
        std::vector<CodeSource> sources;
        // Functions inlined at the address, innermost first: each at the current line, which then
        // moves to the line of the call that inlined it.
        Dwarf_Addr bias = 0;
        if (Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias)) {
            Dwarf_Files* files = nullptr;
            std::size_t file_count = 0;
            if (dwarf_getsrcfiles(unit, &files, &file_count) != 0)
                files = nullptr;
            std::optional<Dwarf_Die> scope = innermost_function(unit, address - bias);
            while (scope && dwarf_tag(&*scope) == DW_TAG_inlined_subroutine) {
                sources.push_back({die_name(&*scope), file, line});
                Dwarf_Attribute attribute;
                Dwarf_Word value = 0;
                if (dwarf_formudata(dwarf_attr(&*scope, DW_AT_call_line, &attribute), &value) == 0)
                    line = static_cast<int>(value);
                if (files != nullptr &&
                    dwarf_formudata(dwarf_attr(&*scope, DW_AT_call_file, &attribute), &value) ==
                        0 &&
                    value < file_count) {
                    if (const char* name = dwarf_filesrc(files, value, nullptr, nullptr))
                        file = name;
                }
                scope = enclosing_function(&*scope);
            }
        }
        sources.push_back({symbol != nullptr ? demangled(symbol) : std::string(), file, line});
        return sources;
    }

    bool has_line_tables(std::uintptr_t address) {
        const std::lock_guard lock(m_mutex);
        if (m_dwfl == nullptr)
            return false;
        Dwfl_Module* module = dwfl_addrmodule(m_dwfl, address);
        Dwarf_Addr bias = 0;
        return module != nullptr && dwfl_module_getdwarf(module, &bias) != nullptr;
    }

private:
    std::mutex m_mutex;
    Dwfl* m_dwfl = nullptr;
};

// Made on the first failure report that wants it, and kept: reports may come until the end.
Session& session() {
    static auto* made = new Session;
    return *made;
}

} // namespace

std::vector<CodeSource> code_sources(std::uintptr_t address) {
    return session().sources(address);
}

bool reads_debug_information() {
    return true;
}

bool program_has_debug_information() {
    // The runner's libraries are static: this function is in the executable's own module.
    return session().has_line_tables(
        reinterpret_cast<std::uintptr_t>(&program_has_debug_information));
}

} // namespace platform
