/* A write-fault hook for the gateway tests, loaded with LD_PRELOAD into the gateway.
 *
 * PELTA_FAULT_DIR   the directory whose files fail (the spool)
 * PELTA_FAULT_FILE  a control file, read at every write: empty for no fault, else an errno name
 *                   (EIO, EDQUOT, ENOSPC) and, optionally after a space, a part of the file name
 *                   that must match ("EDQUOT seq": only the seq mark fails)
 * PELTA_FAULT_STALL_HOST  getaddrinfo() for this host name never answers (it sleeps for an hour):
 *                   a name server that does not answer
 * PELTA_FAULT_HOSTS  names and their addresses, in the resolver's order ("six.test=::1;
 *                   dual.test=::1,127.0.0.1"): a name server's answers, whatever /etc/hosts holds
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int Fault(int fd)
{
    const char* dir = getenv("PELTA_FAULT_DIR");
    const char* control = getenv("PELTA_FAULT_FILE");
    if (!dir || !control) {
        return 0;
    }
    const int cfd = open(control, O_RDONLY | O_CLOEXEC);
    if (cfd < 0) {
        return 0;
    }
    char buf[128] = {0};
    const ssize_t n = read(cfd, buf, sizeof buf - 1);
    close(cfd);
    if (n <= 0) {
        return 0;
    }
    char name[64] = {0};
    char part[64] = {0};
    if (sscanf(buf, "%63s %63s", name, part) < 1) {
        return 0;
    }
    char link[64];
    char path[4096] = {0};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (readlink(link, path, sizeof path - 1) <= 0 || strncmp(path, dir, strlen(dir)) != 0) {
        return 0;
    }
    if (part[0] && !strstr(path + strlen(dir), part)) {
        return 0;
    }
    if (strcmp(name, "EIO") == 0) {
        return EIO;
    }
    if (strcmp(name, "EDQUOT") == 0) {
        return EDQUOT;
    }
    if (strcmp(name, "ENOSPC") == 0) {
        return ENOSPC;
    }
    return 0;
}

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*pwrite64_fn)(int, const void*, size_t, off64_t);
typedef int (*sync_fn)(int);
typedef int (*gai_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
#define REAL(name, type) static type real = NULL; if (!real) real = (type)dlsym(RTLD_NEXT, name)

ssize_t write(int fd, const void* p, size_t n)
{
    REAL("write", write_fn);
    const int e = Fault(fd);
    if (e) {
        errno = e;
        return -1;
    }
    return real(fd, p, n);
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t off)
{
    REAL("pwrite", pwrite_fn);
    const int e = Fault(fd);
    if (e) {
        errno = e;
        return -1;
    }
    return real(fd, p, n, off);
}

/* off64_t: the same type as off_t on a 64-bit system, wider on a 32-bit one. */
ssize_t pwrite64(int fd, const void* p, size_t n, off64_t off)
{
    REAL("pwrite64", pwrite64_fn);
    const int e = Fault(fd);
    if (e) {
        errno = e;
        return -1;
    }
    return real(fd, p, n, off);
}

int fdatasync(int fd)
{
    REAL("fdatasync", sync_fn);
    const int e = Fault(fd);
    if (e) {
        errno = e;
        return -1;
    }
    return real(fd);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    REAL("getaddrinfo", gai_fn);
    const char* stall = getenv("PELTA_FAULT_STALL_HOST");
    if (stall && node && strcmp(node, stall) == 0) {
        sleep(3600);
        return EAI_AGAIN;
    }
    const char* hosts = getenv("PELTA_FAULT_HOSTS");
    const size_t len = node ? strlen(node) : 0;
    for (const char* h = hosts; h && *h && len; h = strchr(h, ';') ? strchr(h, ';') + 1 : NULL) {
        if (strncmp(h, node, len) != 0 || h[len] != '=') {
            continue;
        }
        /* Each address is its own numeric answer, chained in order: freeaddrinfo() frees an
         * answer node by node. An address of a family the caller did not ask for is left out. */
        struct addrinfo numeric = hints ? *hints : (struct addrinfo){0};
        numeric.ai_flags |= AI_NUMERICHOST;
        struct addrinfo *first = NULL, **tail = &first;
        char addr[64];
        for (const char* a = h + len + 1; *a && *a != ';';) {
            const size_t n = strcspn(a, ",;");
            if (n < sizeof addr) {
                memcpy(addr, a, n);
                addr[n] = '\0';
                struct addrinfo* one = NULL;
                if (real(addr, service, &numeric, &one) == 0) {
                    *tail = one;
                    while (*tail) {
                        tail = &(*tail)->ai_next;
                    }
                }
            }
            a += n;
            if (*a == ',') {
                ++a;
            }
        }
        *res = first;
        return first ? 0 : EAI_NONAME;
    }
    return real(node, service, hints, res);
}
