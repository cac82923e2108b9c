// An audit library (LD_AUDIT) for scripts/link_order.py: it records where the program enters the app library's
// code pages, in the order it does. When the dynamic loader maps libcorvane_app.so (before its relocation and
// constructors) the library's code loses its execute permission; each entry into a page faults, and the
// handler writes the instruction's offset in the library, one hexadecimal number a line, to the file
// $CORVANE_PAGE_TOUCH_LOG.<pid> (the program's children, such as the warm start, write files of their own).
// Reads of the code are not affected.
// A profiling aid only: nothing in the build or the program uses it.
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

static uintptr_t g_base, g_lo, g_hi;
static int g_log = -1;
static struct sigaction g_previousSegv, g_previousTrap;
// Entries into each page recorded so far; a page stops being watched after kMaxEntries (a hot loop that
// crosses a page boundary would otherwise fault on every turn).
enum { kMaxEntries = 400, kMaxPages = 1 << 16 };
static unsigned short g_entries[kMaxPages];
// The page this thread has just been let into for one instruction, watched again after it.
static __thread uintptr_t t_stepping;

static void logOffset(uintptr_t offset)
{
    char line[24];
    char digits[20];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[offset & 15];
        offset >>= 4;
    } while (offset);
    for (int i = 0; i < n; ++i)
        line[i] = digits[n - 1 - i];
    line[n] = '\n';
    if (write(g_log, line, (size_t)n + 1) < 0) {
        // Nothing to do in a signal handler: the program goes on either way.
    }
}

// An instruction on a watched page: its address is recorded, the page runs this one instruction (the trap
// flag) and is watched again once the program leaves it, so the next entry from elsewhere is seen too. Calls
// and jumps inside a page are not seen: a second profile of the layout the first one made catches most of
// those, as the callee then lies elsewhere.
static void onFault(int sig, siginfo_t *info, void *context)
{
    const uintptr_t address = (uintptr_t)info->si_addr;
    if (address >= g_lo && address < g_hi) {
        const uintptr_t page = address & ~(uintptr_t)4095;
        const size_t index = (page - g_lo) / 4096;
        mprotect((void *)page, 4096, PROT_READ | PROT_EXEC);
        logOffset(address - g_base);
        if (index < kMaxPages && ++g_entries[index] < kMaxEntries) {
            t_stepping = page;
            ((ucontext_t *)context)->uc_mcontext.gregs[REG_EFL] |= 0x100;
        }
        return;
    }
    // Not ours: put the program's own disposition back; the faulting instruction runs again under it.
    sigaction(SIGSEGV, &g_previousSegv, NULL);
    (void)sig;
}

static void onStep(int sig, siginfo_t *info, void *context)
{
    ucontext_t *uc = (ucontext_t *)context;
    const uintptr_t page = t_stepping;
    if (!page) {
        sigaction(SIGTRAP, &g_previousTrap, NULL);
        (void)sig;
        (void)info;
        return;
    }
    const uintptr_t next = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    if ((next & ~(uintptr_t)4095) == page)
        return; // still on the page: keep stepping until the program leaves it
    t_stepping = 0;
    uc->uc_mcontext.gregs[REG_EFL] &= ~(greg_t)0x100;
    mprotect((void *)page, 4096, PROT_READ);
}

unsigned int la_version(unsigned int version)
{
    return version < LAV_CURRENT ? version : LAV_CURRENT;
}

unsigned int la_objopen(struct link_map *map, Lmid_t lmid, uintptr_t *cookie)
{
    (void)lmid;
    (void)cookie;
    const char *name = map->l_name;
    const char *wanted = "/libcorvane_app.so";
    const size_t nameLength = name ? strlen(name) : 0;
    const size_t wantedLength = strlen(wanted);
    if (g_lo || nameLength < wantedLength || strcmp(name + nameLength - wantedLength, wanted) != 0)
        return 0;
    const char *logPath = getenv("CORVANE_PAGE_TOUCH_LOG");
    if (!logPath)
        return 0;
    char path[4096];
    snprintf(path, sizeof path, "%s.%d", logPath, (int)getpid());
    g_log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g_log < 0)
        return 0;
    const ElfW(Ehdr) *header = (const ElfW(Ehdr) *)map->l_addr;
    const ElfW(Phdr) *segments = (const ElfW(Phdr) *)(map->l_addr + header->e_phoff);
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_LOAD || !(segments[i].p_flags & PF_X))
            continue;
        g_base = map->l_addr;
        g_lo = (map->l_addr + segments[i].p_vaddr) & ~(uintptr_t)4095;
        g_hi = (map->l_addr + segments[i].p_vaddr + segments[i].p_memsz + 4095) & ~(uintptr_t)4095;
        break;
    }
    if (!g_lo)
        return 0;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previousSegv);
    action.sa_sigaction = onStep;
    sigaction(SIGTRAP, &action, &g_previousTrap);
    mprotect((void *)g_lo, g_hi - g_lo, PROT_READ);
    return 0;
}
