#!/usr/bin/env python3
"""Turns direct writes to stdout/stderr in C++ sources into calls on a
MessageSink named `messages` (or the name given with --sink), byte for byte:

  std::printf(F, ...)            -> messages.out(F, ...)
  std::fprintf(stderr, F, ...)   -> messages.err(F, ...)
  std::fprintf(stdout, F, ...)   -> messages.out(F, ...)
  std::fputs(T, stderr|stdout)   -> messages.errText(T) / messages.outText(T)
  std::fputc(C, stderr|stdout)   -> messages.write(MessageStream::Error|Output, "C", 1) (a char literal only)
  std::fflush(stderr|stdout)     -> messages.flush(MessageStream::Error|Output)

A `messages` must then be in scope where each call stands; the compiler
names every place where one is missing. Usage: convert_to_sink.py [--sink NAME] FILE...
"""
import re
import sys


def split_call(text, open_index):
    """The arguments of the call whose '(' is at open_index, and the index after ')'."""
    depth, i, start, args = 0, open_index, open_index + 1, []
    in_string = None
    while i < len(text):
        c = text[i]
        if in_string:
            if c == '\\':
                i += 2
                continue
            if c == in_string:
                in_string = None
        elif c in '"\'':
            in_string = c
        elif c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return args, i + 1
        elif c == ',' and depth == 1:
            args.append(text[start:i])
            start = i + 1
        i += 1
    raise ValueError('unbalanced call')


CALL = re.compile(r'(?<![\w:.>])(?:std::)?(printf|fprintf|fputs|fputc|fflush)\s*\(')
STREAMS = {'stderr': 'Error', 'stdout': 'Output'}


def convert(text, sink):
    out, pos = [], 0
    for match in CALL.finditer(text):
        if match.start() < pos:
            continue
        name = match.group(1)
        args, end = split_call(text, match.end() - 1)
        stripped = [a.strip() for a in args]
        replacement = None
        if name == 'printf':
            replacement = f'{sink}.out({",".join(args)})'
        elif name == 'fprintf' and stripped[0] in STREAMS:
            which = 'err' if stripped[0] == 'stderr' else 'out'
            replacement = f'{sink}.{which}({",".join(args[1:]).lstrip()})'
        elif name == 'fputs' and stripped[-1] in STREAMS:
            which = 'errText' if stripped[-1] == 'stderr' else 'outText'
            replacement = f'{sink}.{which}({",".join(args[:-1])})'
        elif name == 'fputc' and stripped[-1] in STREAMS and re.fullmatch(r"'(\\.|[^'])'", stripped[0]):
            char = stripped[0][1:-1].replace('"', '\\"')
            replacement = f'{sink}.write(MessageStream::{STREAMS[stripped[-1]]}, "{char}", 1)'
        elif name == 'fflush' and stripped[0] in STREAMS:
            replacement = f'{sink}.flush(MessageStream::{STREAMS[stripped[0]]})'
        if replacement is None:
            continue
        out.append(text[pos:match.start()])
        out.append(replacement)
        pos = end
    out.append(text[pos:])
    return ''.join(out)


def main(argv):
    sink = 'messages'
    if len(argv) > 1 and argv[0] == '--sink':
        sink, argv = argv[1], argv[2:]
    for path in argv:
        with open(path) as f:
            text = f.read()
        converted = convert(text, sink)
        if converted != text:
            if '"common/message_sink.h"' not in converted:
                converted = add_include(converted)
            with open(path, 'w') as f:
                f.write(converted)


def add_include(text):
    """The sink's header after the file's last project include."""
    lines = text.split('\n')
    last = max((i for i, l in enumerate(lines) if re.match(r'#include "', l)), default=None)
    if last is None:
        last = max((i for i, l in enumerate(lines) if l.startswith('#include')), default=0)
    lines.insert(last + 1, '#include "common/message_sink.h"')
    return '\n'.join(lines)


if __name__ == '__main__':
    main(sys.argv[1:])
