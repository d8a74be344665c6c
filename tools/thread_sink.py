#!/usr/bin/env python3
"""Second step after convert_to_sink.py: hands `messages` to the functions
that now write through it.

  thread_sink.py param NAME[,NAME...] FILE...
      every definition or declaration of NAME in FILEs takes a first
      parameter `MessageSink& messages`, and every call of it passes `messages`.
  thread_sink.py local FILE...
      a function that uses `messages` without having it, and is handed a
      `Run&`, `CardAccess&` or `FollowedRun&` (const or not), gets `MessageSink& messages = messagesOf(run);`
      as its first line. Others are listed for a hand to finish, or get
      `MessageSink& messages = EXPR;` with `local --else EXPR FILE...`.
"""
import re
import sys

FALLBACK = None  # the sink of a function handed none (local --else EXPR)

DEFINITION_START = re.compile(r'^(?:\[\[\w+\]\]\s*)?(?:static\s+|inline\s+)?[\w:<>,*&\s]+?[\s*&](\w+)\($')


def add_parameter(text, names):
    out, pos = [], 0
    pattern = re.compile(r'(?<![\w.>:])(' + '|'.join(map(re.escape, names)) + r')\(')
    for m in pattern.finditer(text):
        line_start = text.rfind('\n', 0, m.start()) + 1
        before = text[line_start:m.start()]
        is_definition = bool(re.match(r'^(?:\[\[\w+\]\]\s*)?(?:static\s+|inline\s+)?[A-Za-z_][\w:<>,*&\s]*[\s*&]$', before)) \
            and not re.search(r'\breturn\b|=|\(', before)
        close = m.end()
        empty = text[close:close + 1] == ')'
        if is_definition:
            insert = 'MessageSink& messages' + ('' if empty else ', ')
        else:
            insert = 'messages' + ('' if empty else ', ')
        out.append(text[pos:close])
        out.append(insert)
        pos = close
    out.append(text[pos:])
    return ''.join(out)


def add_locals(path, text):
    lines = text.split('\n')
    result, i, unresolved = [], 0, []
    while i < len(lines):
        line = lines[i]
        result.append(line)
        header = None
        if re.search(r'\)\s*(const\s*)?\{$', line):
            # the header may span lines: back to the unindented line that starts it
            k = len(result) - 1
            while k > 0 and result[k].startswith(' ') and not result[k - 1].rstrip().endswith((';', '{', '}')):
                k -= 1
            if re.match(r'^[A-Za-z\[]', result[k]) and not result[k].startswith(('namespace', 'struct', 'class')):
                header = ' '.join(result[k:])
        if header is not None:
            depth, j = line.count('{') - line.count('}'), i + 1
            body = []
            while j < len(lines) and depth > 0:
                depth += lines[j].count('{') - lines[j].count('}')
                body.append(lines[j])
                j += 1
            uses = any(re.search(r'(?<![\w.])messages\.|[(,]\s*messages\s*[,)]', b) for b in body)
            has = 'MessageSink& messages' in header or any('MessageSink& messages' in b for b in body)
            if uses and not has:
                m = re.search(r'\b(?:const\s+)?(?:Run|CardAccess|FollowedRun)&\s+(\w+)', header)
                if m:
                    result.append(f'    MessageSink& messages = messagesOf({m.group(1)});')
                elif FALLBACK:
                    result.append(f'    MessageSink& messages = {FALLBACK};')
                else:
                    unresolved.append(f'{path}:{i + 1}: {line.strip()}')
        i += 1
    for u in unresolved:
        print(u)
    return '\n'.join(result)


def main(argv):
    mode = argv[0]
    if mode == 'param':
        names, files = argv[1].split(','), argv[2:]
        for path in files:
            text = open(path).read()
            new = add_parameter(text, names)
            if new != text:
                open(path, 'w').write(new)
    else:
        global FALLBACK
        if len(argv) > 2 and argv[1] == '--else':
            FALLBACK, argv = argv[2], argv[2:]
        for path in argv[1:]:
            text = open(path).read()
            new = add_locals(path, text)
            if new != text:
                open(path, 'w').write(new)


if __name__ == '__main__':
    main(sys.argv[1:])
