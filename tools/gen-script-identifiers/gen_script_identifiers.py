#!/usr/bin/env python3
"""Writes ScriptIdentifierTables.cpp: the script engine's built-in names.

One word list (the numbers 1-317 with their names; 74 and 113 have two
names each) gives both tables: the name-to-number map as a ternary search
tree of five 16-bit units a node (the markup's keyword tree form: character,
lower sibling forward, child forward, higher sibling backward, value), and
the number-to-text map as 322 start offsets into one text in which the names
follow each other in number order.

Run: tools/gen-script-identifiers/gen_script_identifiers.py bookengine/script/ScriptIdentifierTables.cpp
(--check FILE says whether FILE is what the script writes).
"""
import contextlib
import io
import os
import sys

sys.dont_write_bytecode = True  # the sibling folder stays clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen-html-names"))
from gen_html_names import build, layout  # noqa: E402  (the one tree builder)

WORDS = [
    (1, 'break'), (2, 'else'), (3, 'switch'), (4, 'case'), (5, 'return'), (6, 'continue'),
    (7, 'for'), (8, 'void'), (9, 'default'), (10, 'do'), (11, 'if'), (12, 'while'),
    (13, 'this'), (14, 'new'), (15, 'delete'), (16, 'typeof'), (17, 'function'), (18, 'var'),
    (19, 'true'), (20, 'false'), (21, '__litteralstr'), (23, 'document'), (24, 'bookmarks'),
    (25, 'window'), (26, 'history'), (27, 'cart'), (28, 'selection'), (29, 'location'),
    (30, 'hash'), (31, 'voice'), (32, 'index'), (33, 'audio'), (34, 'BUL_CROSS_RED'),
    (35, 'BUL_CHECK_GREEN'), (36, 'BUL_BLUE'), (37, 'BUL_HOSPITAL'), (38, 'TYPE_STRING'),
    (39, 'TYPE_POOLED_STRING'), (40, 'TYPE_UBYTE'), (41, 'TYPE_UINT'), (43, 'navigator'),
    (44, 'device'), (46, 'open'), (47, 'close'), (48, 'increase_font'), (49, 'decrease_font'),
    (50, 'goto_page'), (51, 'goto_page_relative'), (52, 'goto_first_page'),
    (53, 'goto_last_page'), (54, 'goto_toc'), (55, 'goto_guide'), (56, 'search'), (57, 'add'),
    (58, 'display_list'), (59, 'previous'), (60, 'next'), (61, 'back'), (62, 'forward'),
    (63, 'goto'), (64, 'browse'), (65, 'display_tip'), (66, 'play_music'),
    (67, 'start_recorder'), (68, 'play_music_ex'), (69, 'index_search'), (70, 'move_table'),
    (71, 'display_bookmark_tip'), (72, 'filtered_index_search'), (73, 'edit'),
    (74, ['remove', 'Remove']), (76, 'dial'), (77, 'reset'), (78, 'submit'),
    (79, 'cond_index_search'), (81, 'copy'), (82, 'highlight'), (83, 'annotate'),
    (84, 'lookup'), (85, 'start_popup_viewer'), (86, 'start_external_app'), (87, 'open_sync'),
    (88, 'goto_random_entry'), (89, 'send_to_pda'), (90, 'start_web_browser'),
    (91, 'set_checkpoint'), (92, 'goto_checkpoint'), (93, 'rearrange'), (94, 'register'),
    (95, 'alert'), (96, 'sql_search'), (97, 'sql_bullet_search'), (98, 'sql_execute'),
    (99, 'export'), (100, 'scroll'), (101, 'read'), (102, 'say'), (103, 'system_play'),
    (104, 'appVersion'), (105, 'language'), (106, 'seek'), (107, 'current_index_entry'),
    (108, 'OpenDatabase'), (109, 'display_wordlist'), (110, 'flash_message'),
    (111, 'add_to_wordlist'), (112, 'add_entry_to_wordlist'), (113, ['Clear', 'clear']),
    (114, 'replace'), (115, 'display_search_history'), (116, 'play'), (117, 'stop'),
    (118, 'set_volume'), (119, 'encodeURI'), (120, 'decodeURI'), (121, 'encodeURIComponent'),
    (122, 'decodeURIComponent'), (123, 'platform'), (124, 'screenWidth'),
    (125, 'screenHeight'), (126, 'hasPointer'), (127, 'hasNumericKeyboard'),
    (128, 'hasFullKeyboard'), (129, 'getenv'), (130, 'ideogram_search'), (131, 'debug_alert'),
    (132, 'getElementById'), (133, 'pause'), (134, 'resume'), (135, 'show'),
    (136, 'goto_track'), (137, 'gramgrp'), (138, 'orth'), (140, 'format'), (141, 'Formatted'),
    (142, 'MoveNext'), (143, 'MovePrevious'), (144, 'BOF'), (145, 'EOF'), (146, 'MoveFirst'),
    (147, 'MoveLast'), (148, 'anchor'), (149, 'url'), (150, 'AddNew'), (151, 'Delete'),
    (152, 'FindFirst'), (153, 'FindNext'), (154, 'MoveRandom'), (155, 'Infl'), (156, 'Value'),
    (157, 'Count'), (158, 'Fields'), (159, 'text'), (160, 'href'), (161, 'OpenTable'),
    (162, 'AddField'), (163, 'RemoveField'), (164, 'CreateTable'), (165, 'DropTable'),
    (166, 'CloseTable'), (167, 'Save'), (168, 'abs'), (169, 'acos'), (170, 'asin'),
    (171, 'atan'), (172, 'ceil'), (173, 'cos'), (174, 'exp'), (175, 'floor'), (176, 'log'),
    (177, 'round'), (178, 'sin'), (179, 'sqrt'), (180, 'tan'), (181, 'max'), (182, 'atan2'),
    (183, 'min'), (184, 'pow'), (185, 'random'), (186, 'toString'), (187, 'charAt'),
    (188, 'charCodeAt'), (189, 'indexOf'), (190, 'lastIndexOf'), (191, 'slice'),
    (192, 'split'), (193, 'substring'), (194, 'fold'), (195, 'toLowerCase'),
    (196, 'toUpperCase'), (197, 'fromCharCode'), (199, 'toUTCString'), (200, 'toDateString'),
    (201, 'toLocaleString'), (202, 'toLocaleDateString'), (203, 'toTimeString'),
    (204, 'toLocaleTimeString'), (206, 'getTime'), (207, 'getFullYear'), (208, 'getMonth'),
    (209, 'getDate'), (210, 'getHours'), (211, 'getMinutes'), (212, 'getSeconds'),
    (213, 'getMilliseconds'), (214, 'getDay'), (215, 'getUTCFullYear'), (216, 'getUTCMonth'),
    (217, 'getUTCDate'), (218, 'getUTCHours'), (219, 'getUTCMinutes'), (220, 'getUTCSeconds'),
    (221, 'getUTCMilliseconds'), (222, 'getUTCDay'), (223, 'getTimeZoneOffset'),
    (226, 'setTime'), (227, 'setFullYear'), (228, 'setMonth'), (229, 'setDate'),
    (230, 'setHours'), (231, 'setMinutes'), (232, 'setSeconds'), (233, 'setMilliseconds'),
    (234, 'setUTCFullYear'), (235, 'setUTCMonth'), (236, 'setUTCDate'), (237, 'setUTCHours'),
    (238, 'setUTCMinutes'), (239, 'setUTCSeconds'), (240, 'setUTCMilliseconds'),
    (242, 'parse'), (243, 'UTC'), (244, 'valueOf'), (246, 'eval'), (247, 'parseInt'),
    (248, 'parseFloat'), (249, 'isNaN'), (250, 'isFinite'), (251, 'NaN'), (252, 'Infinity'),
    (253, 'undefined'), (254, 'setTimeout'), (255, 'clearTimeout'), (256, 'setInterval'),
    (257, 'clearInterval'), (258, 'scrollIntoView'), (259, 'hasFocus'), (260, 'focus'),
    (261, 'blur'), (262, 'Array'), (263, 'Math'), (264, 'Number'), (265, 'String'),
    (266, 'Boolean'), (267, 'Date'), (268, 'Object'), (270, 'E'), (271, 'LN10'), (272, 'LN2'),
    (273, 'LOG10E'), (274, 'LOG2E'), (275, 'PI'), (276, 'SQRT1_2'), (277, 'SQRT2'),
    (278, 'options'), (279, 'checked'), (280, 'value'), (281, 'name'), (282, 'type'),
    (283, 'length'), (284, 'selectedIndex'), (285, 'form'), (286, 'source'),
    (287, 'recordset'), (290, 'Response'), (291, 'Server'), (292, 'Request'), (293, 'Session'),
    (294, 'Frameset'), (297, 'Contents'), (298, 'QueryString'), (299, 'Write'),
    (300, 'HTMLEncode'), (301, 'URLEncode'), (302, 'End'), (303, 'Redirect'), (304, 'Use'),
    (305, 'Flush'), (306, 'ServerVariables'), (307, 'RemoveAll'), (308, 'AppendToLog'),
    (309, 'AddHeader'), (310, 'Timeout'), (311, 'SessionID'), (312, 'Buffer'),
    (313, 'ContentType'), (314, 'Status'), (315, 'ScriptTimeout'), (316, 'CodePage'),
    (317, 'LCID'),
]

OFFSET_COUNT = 322


def names_of(entry):
    n, names = entry
    return [names] if isinstance(names, str) else names


def main():
    by_number = {n: names_of((n, names)) for n, names in WORDS}
    text = ""
    offsets = []
    for n in range(OFFSET_COUNT - 1):
        offsets.append(len(text))
        text += "".join(by_number.get(n, []))
    offsets.append(len(text))
    assert len(text) < 0x10000
    words = [(name, n) for n, names in WORDS for name in names_of((n, names))]
    rows, root = layout(build(words))
    print("// Generated by tools/gen-script-identifiers/gen_script_identifiers.py; do not edit.")
    print("// clang-format off")
    print("#include \"bookengine/script/ScriptIdentifiers.h\"")
    print()
    print("namespace scriptidentifiers {")
    print()
    print("extern const char16_t kText[] =")
    for start in range(0, len(text), 72):
        print("    u\"%s\"" % text[start:start + 72])
    print("    ;")
    print()
    print("extern const uint16_t kOffsets[%d] = {" % OFFSET_COUNT)
    for start in range(0, OFFSET_COUNT, 12):
        print("    " + ", ".join(str(o) for o in offsets[start:start + 12]) + ",")
    print("};")
    print()
    print("extern const KeywordNode kTree[] = {")
    for r in rows:
        print("    {%d, %d, %d, %d, %d}," % r)
    print("};")
    print("extern const uint32_t kTreeRoot = %d;" % root)
    print("extern const uint32_t kTreeCount = %d;" % len(rows))
    print()
    print("} // namespace scriptidentifiers")


def source():
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        main()
    return out.getvalue()


def run(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="utf-8") as f:
            if f.read() != source():
                print(f"{argv[2]} is out of date; run {argv[0]} {argv[2]}", file=sys.stderr)
                return 1
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write(source())
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv))
