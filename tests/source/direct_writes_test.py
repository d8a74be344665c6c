#!/usr/bin/env python3
"""No source file under src/ writes to standard output or standard error
itself: every message goes through a MessageSink (src/common/message_sink.h).
The only files that reach the process's streams are the sink that is those
streams (src/common/standard_streams.cpp) and the boot disk's own C library
(src/bootdisk/runtime), which is the stdio of the bare PC.

Comments and string literals are left out of the scan, so a message that
names printf, or a comment that says "puts it back", is no write."""
import argparse
import pathlib
import re
import sys

ALLOWED = ('src/common/standard_streams.cpp', 'src/bootdisk/runtime/')

# A call of a stdio writer (not snprintf and its kind, which fill a buffer),
# the C++ streams, or any naming of the process's streams and their file
# descriptors (a flush, a dup2, a stream put in front of stderr).
DIRECT_WRITE = re.compile(
    r'(?<![\w.>])(?:std::)?(?:printf|vprintf|fprintf|vfprintf|dprintf|fputs|puts|putchar|putc|fputc|fwrite|perror)\s*\('
    r'|\bstd::(?:cout|cerr|clog)\b|\b(?:stdout|stderr)\b|\bSTD(?:OUT|ERR)_FILENO\b|\bfopencookie\b')

# What the scan must catch, and what it must let be: checked on every run, so
# that a weaker pattern fails here rather than letting a write through.
MUST_CATCH = ['std::printf("x");', 'printf("%d", 1);', 'std::fprintf(stderr, "x");', 'fputs(text, stdout);',
              'std::puts("x");', 'putchar(10);', 'std::fputc(c, stderr);', 'fwrite(b, 1, n, stdout);',
              'std::cout << 1;', 'std::cerr << "x";', 'std::fflush(stdout);', 'write(STDERR_FILENO, b, n);',
              'stderr = followed;', 'perror("open");']
MUST_PASS = ['std::snprintf(text, sizeof text, "%d", 1);', 'messages.err("printf(x)\\n");',
             '// puts the window back', 'messages.out("%s", text);', 'std::vsnprintf(line, n, format, a);',
             "char c = '\"'; // printf(", 'std::fflush(nullptr);']


def code_only(text):
    """`text` with comments and string and character literals blanked out
    (newlines kept, so line numbers hold)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def writes_in(text):
    code = code_only(text)
    return [(code.count('\n', 0, m.start()) + 1, m.group(0)) for m in DIRECT_WRITE.finditer(code)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    source = pathlib.Path(parser.parse_args().source)
    failures = []
    for line in MUST_CATCH:
        if not writes_in(line):
            failures.append(f'the scan misses a direct write: {line}')
    for line in MUST_PASS:
        if writes_in(line):
            failures.append(f'the scan takes for a direct write: {line}')
    for path in sorted(source.glob('src/**/*')):
        if path.suffix not in ('.cpp', '.h', '.cc', '.hpp') or not path.is_file():
            continue
        relative = path.relative_to(source).as_posix()
        if relative.startswith(ALLOWED):
            continue
        for number, what in writes_in(path.read_text(errors='replace')):
            failures.append(f'{relative}:{number}: writes to the process\'s streams itself ({what.strip()}); '
                            'write through the MessageSink it is handed')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
