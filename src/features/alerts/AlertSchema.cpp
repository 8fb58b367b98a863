// The database side of alerts and advisories: the XML functions the alert
// procedures read and write their request texts with, the tables of our own
// that keep an alert's stored request and the advisories, and the bodies of
// the fifteen alert and advisory procedures.
//
// The alert store. An alert is one NTnotificationRule row (its name, owner,
// status and entity tree) plus the request that stored it, without its entity
// list, in NTalertRequest (notificationId, request). The detail answers that
// request's alert detail with the alert's id and entity tree put back in. A
// deleted alert's rows are removed.
//
// Templates of default notification messages: NTalertMsgTemplate
// (alertTypeId, localeId, notifType, message). Advisories: NTadvisoryType
// (id, appTypeId, name, enabled) and NTadvisory (id, clientId, appTypeId,
// advisoryTypeId, message, cleared, source).
//
// Replies are written as the message classes read them: the root element is
// "<Namespace>_<Class>", scalar fields are attributes, nested messages child
// elements named after the field.
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"
#include "foundation/StringTransform.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One step of a path: an element name with a 1-based index among its
// same-named siblings ("alert", "entries[2]"), or a final "@attribute".
struct Step {
    std::string name;
    int index = 1;
    bool attribute = false;
};

// A value as text: numbers in their decimal form, NULL as the empty text.
std::string textOf(const tsql::Value& v) {
    switch (v.type) {
        case tsql::Value::Type::Integer: return std::to_string(v.i);
        case tsql::Value::Type::Real: return std::to_string(v.r);
        case tsql::Value::Type::Null: return std::string();
        default: return v.s;
    }
}

// A value as a whole number (text read as decimal digits; 0 otherwise).
long long numberOf(const tsql::Value& v) {
    if (v.type == tsql::Value::Type::Integer) return v.i;
    if (v.type == tsql::Value::Type::Real) return static_cast<long long>(v.r);
    return std::atoll(v.s.c_str());
}

bool parsePath(const std::string& path, std::vector<Step>& steps) {
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty()) continue;
        Step s;
        if (part[0] == '@') {
            s.attribute = true;
            s.name = part.substr(1);
        } else {
            const size_t open = part.find('[');
            s.name = part.substr(0, open);
            if (open != std::string::npos) {
                s.index = std::atoi(part.c_str() + open + 1);
                if (s.index < 1) return false;
            }
        }
        if (s.name.empty()) return false;
        if (!steps.empty() && steps.back().attribute) return false;
        steps.push_back(s);
    }
    return true;
}

pugi::xml_node nthChild(pugi::xml_node parent, const Step& s) {
    int seen = 0;
    for (pugi::xml_node c = parent.child(s.name.c_str()); c; c = c.next_sibling(s.name.c_str()))
        if (++seen == s.index) return c;
    return pugi::xml_node();
}

bool load(pugi::xml_document& doc, const tsql::Value& v) {
    if (v.isNull()) return false;
    const std::string text = textOf(v);
    return doc.load_buffer(text.data(), text.size(), pugi::parse_default) && doc.document_element();
}

std::string write(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// dbo.AppXmlValue(xml, path): below the root element, the attribute a path
// ending in "@name" names, or the XML text of the element it names (the root
// for an empty path); NULL when the text does not parse or nothing is there.
tsql::Value xmlValue(const std::vector<tsql::Value>& a) {
    pugi::xml_document doc;
    std::vector<Step> steps;
    if (a[1].isNull() || !load(doc, a[0]) || !parsePath(textOf(a[1]), steps)) return tsql::Value::null();
    pugi::xml_node node = doc.document_element();
    for (const Step& s : steps) {
        if (s.attribute) {
            pugi::xml_attribute attr = node.attribute(s.name.c_str());
            return attr ? tsql::Value::text(attr.value()) : tsql::Value::null();
        }
        node = nthChild(node, s);
        if (!node) return tsql::Value::null();
    }
    return tsql::Value::text(write(node));
}

// dbo.AppXmlSetValue(xml, path, value): the text with the attribute a path
// ending in "@name" set to value (removed for NULL); missing elements on the
// way are appended. A path without an attribute replaces that element by the
// XML text value (NULL removes it). NULL when the text does not parse.
tsql::Value xmlSetValue(const std::vector<tsql::Value>& a) {
    pugi::xml_document doc;
    std::vector<Step> steps;
    if (a[1].isNull() || !load(doc, a[0]) || !parsePath(textOf(a[1]), steps) || steps.empty())
        return tsql::Value::null();
    pugi::xml_node node = doc.document_element();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.attribute) {
            if (a[2].isNull()) {
                node.remove_attribute(s.name.c_str());
            } else {
                pugi::xml_attribute attr = node.attribute(s.name.c_str());
                if (!attr) attr = node.append_attribute(s.name.c_str());
                attr.set_value(textOf(a[2]).c_str());
            }
            break;
        }
        pugi::xml_node next = nthChild(node, s);
        if (i + 1 == steps.size()) {
            pugi::xml_document part;
            const bool replace = !a[2].isNull();
            if (replace) {
                const std::string text = textOf(a[2]);
                if (!part.load_buffer(text.data(), text.size()) || !part.document_element())
                    return tsql::Value::null();
            }
            if (replace) {
                pugi::xml_node copy = next ? node.insert_copy_before(part.document_element(), next)
                                           : node.append_copy(part.document_element());
                copy.set_name(s.name.c_str());
            }
            if (next) node.remove_child(next);
            break;
        }
        node = next ? next : node.append_child(s.name.c_str());
    }
    return tsql::Value::text(write(doc.document_element()));
}

// The n-th element (1-based, document order, the root included) that carries
// an attribute of the given name. It and the two functions below serve the
// entity-name converter stored by databases made before the converter
// named all clients in one pass (dbo.AppXmlAddClientNames).
pugi::xml_node nthCarrying(pugi::xml_node root, const std::string& attr, long long n) {
    long long seen = 0;
    pugi::xml_node found;
    struct Walker : pugi::xml_tree_walker {
        const std::string* attr;
        long long n;
        long long* seen;
        pugi::xml_node* found;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element && node.attribute(attr->c_str()) && ++*seen == n) {
                *found = node;
                return false;
            }
            return true;
        }
    } w;
    w.attr = &attr;
    w.n = n;
    w.seen = &seen;
    w.found = &found;
    if (root.attribute(attr.c_str()) && ++seen == n) return root;
    root.traverse(w);
    return found;
}

// dbo.AppXmlNthAttribute(xml, name, n): the value of attribute `name` on the
// n-th element carrying it (document order); NULL when there is none.
tsql::Value xmlNthAttribute(const std::vector<tsql::Value>& a) {
    pugi::xml_document doc;
    if (a[1].isNull() || a[2].isNull() || !load(doc, a[0])) return tsql::Value::null();
    const std::string name = textOf(a[1]);
    pugi::xml_node node = nthCarrying(doc.document_element(), name, numberOf(a[2]));
    return node ? tsql::Value::text(node.attribute(name.c_str()).value()) : tsql::Value::null();
}

// dbo.AppXmlSetNthAttribute(xml, name, n, other, value): the text with
// attribute `other` of the n-th element carrying `name` set to value (left
// alone for NULL); the text unchanged when there is no such element.
tsql::Value xmlSetNthAttribute(const std::vector<tsql::Value>& a) {
    pugi::xml_document doc;
    if (a[1].isNull() || a[2].isNull() || a[3].isNull() || !load(doc, a[0])) return a[0];
    pugi::xml_node node = nthCarrying(doc.document_element(), textOf(a[1]), numberOf(a[2]));
    if (!node || a[4].isNull()) return a[0];
    const std::string other = textOf(a[3]);
    pugi::xml_attribute attr = node.attribute(other.c_str());
    if (!attr) attr = node.append_attribute(other.c_str());
    attr.set_value(textOf(a[4]).c_str());
    return tsql::Value::text(write(doc.document_element()));
}

// A client id as the alert trees write it: 1 to 9 decimal digits.
bool clientIdOf(const char* text, long long& id) {
    const size_t n = std::strlen(text);
    if (n < 1 || n > 9) return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    id = std::atoll(text);
    return true;
}

// The names of up to kNamesPerRead clients by id, one statement: its text is
// the same for every chunk, so it is translated and prepared once.
constexpr size_t kNamesPerRead = 100;
const std::string& namesOfIdsBatch() {
    static const std::string batch = [] {
        std::string b = "SELECT id, name FROM APP_Client WHERE id IN (";
        for (size_t k = 0; k < kNamesPerRead; ++k) b += (k ? ", @i" : "@i") + std::to_string(k);
        return b + ")";
    }();
    return batch;
}

// dbo.AppXmlAddClientNames(xml, idName, nameName): the text with every
// element (document order, the root included) whose attribute idName is a
// client's id given that client's name in attribute nameName; an id that
// names no client, or is no id, leaves its element alone. The text is read
// and written once and each distinct id looked up once (a hundred ids a
// statement), so the cost grows with the text, not with the square of its
// entities. The text unchanged when it does not parse or nothing is named;
// NULL for a NULL text.
tsql::Value xmlAddClientNames(tsql::FunctionContext db, const std::vector<tsql::Value>& a) {
    pugi::xml_document doc;
    if (a[1].isNull() || a[2].isNull() || !load(doc, a[0])) return a[0];
    const std::string idName = textOf(a[1]);
    const std::string nameName = textOf(a[2]);
    std::vector<pugi::xml_node> carriers;
    struct Walker : pugi::xml_tree_walker {
        const std::string* idName;
        std::vector<pugi::xml_node>* carriers;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element && node.attribute(idName->c_str())) carriers->push_back(node);
            return true;
        }
    } w;
    w.idName = &idName;
    w.carriers = &carriers;
    pugi::xml_node root = doc.document_element();
    if (root.attribute(idName.c_str())) carriers.push_back(root);
    root.traverse(w);

    // The distinct ids first, then their names read a chunk of ids per
    // statement (on a database server each statement is a round trip).
    std::vector<long long> ids;
    std::unordered_map<long long, std::optional<std::string>> names;
    for (pugi::xml_node& node : carriers) {
        long long id = 0;
        if (clientIdOf(node.attribute(idName.c_str()).value(), id) && names.emplace(id, std::nullopt).second)
            ids.push_back(id);
    }
    for (size_t from = 0; from < ids.size(); from += kNamesPerRead) {
        std::vector<std::pair<std::string, tsql::Value>> params;
        for (size_t k = 0; k < kNamesPerRead; ++k)  // the last chunk repeats its last id
            params.emplace_back("@i" + std::to_string(k),
                                tsql::Value::integer(ids[std::min(from + k, ids.size() - 1)]));
        tsql::ResultSet rows;
        std::string err;
        if (db.runBatch(namesOfIdsBatch(), params, rows, err) != 0) throw tsql::Error(err);
        for (const auto& row : rows.rows) {
            long long id = 0;
            if (row[1].isNull() || !clientIdOf(textOf(row[0]).c_str(), id)) continue;
            auto it = names.find(id);
            if (it != names.end()) it->second = textOf(row[1]);
        }
    }
    bool named = false;
    for (pugi::xml_node& node : carriers) {
        long long id = 0;
        if (!clientIdOf(node.attribute(idName.c_str()).value(), id)) continue;
        const std::optional<std::string>& name = names[id];
        if (!name) continue;
        pugi::xml_attribute attr = node.attribute(nameName.c_str());
        if (!attr) attr = node.append_attribute(nameName.c_str());
        attr.set_value(name->c_str());
        named = true;
    }
    return named ? tsql::Value::text(write(root)) : a[0];
}

// dbo.AppXmlEscape(text): the text fit for an attribute value or element
// text (& < > " ' written as references), the same escaping as
// xmlAttributeText.
tsql::Value xmlEscape(const std::vector<tsql::Value>& a) {
    if (a[0].isNull()) return tsql::Value::null();
    return tsql::Value::text(xmlAttributeText(textOf(a[0])));
}

// dbo.AppXmlSetValue for a database whose engine cannot call the C++ body
// (a call over columns): the text read into tokens (texts and attribute
// values with their references resolved and their line ends as the reader
// leaves them; comments, declarations and blank texts dropped), changed as
// above, and the first element written back as write() writes it. Helpers
// first: references, then tokens (NULL when the text does not parse), an
// element's end token, then the change itself, called with the arguments
// compared by code.
const char* const kXmlSetValueServerText = R"sql(
CREATE OR REPLACE FUNCTION dbo.appxml_decode(v text, attr boolean) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE o text := ''; i int; j int; e text; c int;
BEGIN
  v := replace(replace(v, E'\r\n', E'\n'), E'\r', E'\n');
  IF attr THEN v := translate(v, E'\t\n', '  '); END IF;
  LOOP
    i := strpos(v, '&');
    IF i = 0 THEN RETURN o || v; END IF;
    o := o || substr(v, 1, i - 1);
    v := substr(v, i);
    j := strpos(v, ';');
    e := CASE WHEN j > 1 THEN substr(v, 2, j - 2) END;
    IF e = 'lt' THEN o := o || '<'; ELSIF e = 'gt' THEN o := o || '>'; ELSIF e = 'amp' THEN o := o || '&';
    ELSIF e = 'quot' THEN o := o || '"'; ELSIF e = 'apos' THEN o := o || '''';
    ELSIF e ~ '^#[0-9]+$' THEN o := o || chr(substr(e, 2)::int);
    ELSIF e ~* '^#x[0-9a-f]+$' THEN
      c := 0;
      FOR k IN 3 .. length(e) LOOP c := c * 16 + strpos('0123456789abcdef', lower(substr(e, k, 1))) - 1; END LOOP;
      o := o || chr(c);
    ELSE o := o || '&'; v := substr(v, 2); CONTINUE;
    END IF;
    v := substr(v, j + 1);
  END LOOP;
END $f$;
CREATE OR REPLACE FUNCTION dbo.appxml_tokens(x text) RETURNS jsonb[] LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE toks jsonb[] := '{}'; st text[] := '{}'; pos int := 1; n int := length(x); j int; seg text; rest text;
  m text[]; a jsonb; r text[]; roots int := 0;
BEGIN
  IF x IS NULL THEN RETURN NULL; END IF;
  WHILE pos <= n LOOP
    IF substr(x, pos, 1) <> '<' THEN
      j := strpos(substr(x, pos), '<');
      seg := CASE WHEN j = 0 THEN substr(x, pos) ELSE substr(x, pos, j - 1) END;
      pos := pos + length(seg);
      IF seg ~ '[^ \t\r\n]' AND cardinality(st) > 0 THEN
        toks := toks || jsonb_build_object('k', 't', 't', dbo.appxml_decode(seg, false));
      END IF;
      CONTINUE;
    END IF;
    rest := substr(x, pos);
    IF rest LIKE '<!--%' THEN j := strpos(rest, '-->'); IF j = 0 THEN RETURN NULL; END IF; pos := pos + j + 2;
    ELSIF rest LIKE '<?%' THEN j := strpos(rest, '?>'); IF j = 0 THEN RETURN NULL; END IF; pos := pos + j + 1;
    ELSIF rest LIKE '<![CDATA[%' THEN
      j := strpos(rest, ']]>'); IF j = 0 THEN RETURN NULL; END IF;
      IF cardinality(st) > 0 THEN
        toks := toks || jsonb_build_object('k', 'c', 't', replace(replace(substr(rest, 10, j - 10), E'\r\n', E'\n'), E'\r', E'\n'));
      END IF;
      pos := pos + j + 2;
    ELSIF rest LIKE '<!%' THEN j := strpos(rest, '>'); IF j = 0 THEN RETURN NULL; END IF; pos := pos + j;
    ELSIF rest LIKE '</%' THEN
      m := regexp_match(rest, '^</([^\s>]+)\s*>');
      IF m IS NULL OR cardinality(st) = 0 OR st[cardinality(st)] <> m[1] THEN RETURN NULL; END IF;
      st := st[1:cardinality(st) - 1];
      toks := toks || jsonb_build_object('k', 'e', 'n', m[1]);
      pos := pos + length((regexp_match(rest, '^</[^>]*>'))[1]);
    ELSE
      m := regexp_match(rest, '^(<([^\s/>!?<="'']+)((\s+[^\s=/>"''<]+\s*=\s*("[^"<]*"|''[^''<]*''))*)\s*(/?)>)');
      IF m IS NULL THEN RETURN NULL; END IF;
      a := '[]';
      FOR r IN SELECT regexp_matches(m[3], '([^\s=]+)\s*=\s*("([^"]*)"|''([^'']*)'')', 'g') LOOP
        a := a || jsonb_build_array(jsonb_build_array(r[1], dbo.appxml_decode(coalesce(r[3], r[4]), true)));
      END LOOP;
      IF cardinality(st) = 0 THEN roots := roots + 1; END IF;
      toks := toks || jsonb_build_object('k', 's', 'n', m[2], 'a', a);
      IF m[6] = '/' THEN toks := toks || jsonb_build_object('k', 'e', 'n', m[2]); ELSE st := st || m[2]; END IF;
      pos := pos + length(m[1]);
    END IF;
  END LOOP;
  IF cardinality(st) > 0 OR roots = 0 THEN RETURN NULL; END IF;
  RETURN toks;
END $f$;
CREATE OR REPLACE FUNCTION dbo.appxml_element_end(toks jsonb[], start int) RETURNS int LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE k int := start; d int := 0;
BEGIN
  LOOP
    IF toks[k]->>'k' = 's' THEN d := d + 1; ELSIF toks[k]->>'k' = 'e' THEN d := d - 1; END IF;
    EXIT WHEN d = 0;
    k := k + 1;
  END LOOP;
  RETURN k;
END $f$;
CREATE OR REPLACE FUNCTION dbo.appxml_set(x text, path text, val text) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE toks jsonb[]; part jsonb[]; parts text[]; p text; steps text[] := '{}'; idx int[] := '{}';
  node int; nxt int; endk int; d int; cnt int; k int; i int; pe int; nm text; a jsonb; t jsonb;
  out text := ''; v text; c int; found boolean;
BEGIN
  IF path IS NULL THEN RETURN NULL; END IF;
  toks := dbo.appxml_tokens(x);
  IF toks IS NULL THEN RETURN NULL; END IF;
  FOREACH p IN ARRAY string_to_array(path, '/') LOOP
    CONTINUE WHEN p = '';
    IF cardinality(steps) > 0 AND steps[cardinality(steps)] LIKE '@%' THEN RETURN NULL; END IF;
    IF p LIKE '@%' THEN
      IF p = '@' THEN RETURN NULL; END IF;
      steps := steps || p; idx := idx || 1;
    ELSE
      nm := split_part(p, '[', 1);
      IF nm = '' THEN RETURN NULL; END IF;
      c := CASE WHEN strpos(p, '[') > 0 THEN coalesce((regexp_match(substr(p, strpos(p, '[') + 1), '^\s*([+-]?[0-9]+)'))[1]::int, 0) ELSE 1 END;
      IF c < 1 THEN RETURN NULL; END IF;
      steps := steps || nm; idx := idx || c;
    END IF;
  END LOOP;
  IF cardinality(steps) = 0 THEN RETURN NULL; END IF;
  node := 1;
  WHILE toks[node]->>'k' <> 's' LOOP node := node + 1; END LOOP;
  FOR i IN 1 .. cardinality(steps) LOOP
    IF steps[i] LIKE '@%' THEN
      nm := substr(steps[i], 2); a := '[]'; found := false;
      FOR t IN SELECT e FROM jsonb_array_elements(toks[node]->'a') e LOOP
        IF t->>0 = nm AND NOT found THEN
          found := true;
          IF val IS NOT NULL THEN a := a || jsonb_build_array(jsonb_build_array(nm, val)); END IF;
        ELSE a := a || jsonb_build_array(t);
        END IF;
      END LOOP;
      IF NOT found AND val IS NOT NULL THEN a := a || jsonb_build_array(jsonb_build_array(nm, val)); END IF;
      toks[node] := jsonb_set(toks[node], '{a}', a);
      EXIT;
    END IF;
    nxt := NULL; d := 0; cnt := 0; k := node + 1;
    LOOP
      IF toks[k]->>'k' = 's' THEN
        IF d = 0 AND toks[k]->>'n' = steps[i] THEN cnt := cnt + 1; IF cnt = idx[i] THEN nxt := k; END IF; END IF;
        d := d + 1;
      ELSIF toks[k]->>'k' = 'e' THEN
        EXIT WHEN d = 0;
        d := d - 1;
      END IF;
      k := k + 1;
    END LOOP;
    endk := k;
    IF i = cardinality(steps) THEN
      part := '{}';
      IF val IS NOT NULL THEN
        part := dbo.appxml_tokens(val);
        IF part IS NULL THEN RETURN NULL; END IF;
        k := 1; WHILE part[k]->>'k' <> 's' LOOP k := k + 1; END LOOP;
        pe := dbo.appxml_element_end(part, k);
        part := part[k:pe];
        part[1] := jsonb_set(part[1], '{n}', to_jsonb(steps[i]));
        part[cardinality(part)] := jsonb_set(part[cardinality(part)], '{n}', to_jsonb(steps[i]));
      END IF;
      IF nxt IS NOT NULL THEN
        pe := dbo.appxml_element_end(toks, nxt);
        toks := toks[1:nxt - 1] || part || toks[pe + 1:];
      ELSE
        toks := toks[1:endk - 1] || part || toks[endk:];
      END IF;
      EXIT;
    END IF;
    IF nxt IS NOT NULL THEN node := nxt;
    ELSE
      toks := toks[1:endk - 1] || ARRAY[jsonb_build_object('k', 's', 'n', steps[i], 'a', '[]'::jsonb),
                                         jsonb_build_object('k', 'e', 'n', steps[i])] || toks[endk:];
      node := endk;
    END IF;
  END LOOP;
  -- The first element written as the library's writer writes it.
  k := 1; WHILE toks[k]->>'k' <> 's' LOOP k := k + 1; END LOOP;
  d := 0;
  LOOP
    t := toks[k];
    IF t->>'k' = 's' THEN
      out := out || '<' || (t->>'n');
      FOR a IN SELECT e FROM jsonb_array_elements(t->'a') e LOOP
        v := replace(replace(replace(a->>1, '&', '&amp;'), '<', '&lt;'), '"', '&quot;');
        FOR c IN 1 .. 31 LOOP v := replace(v, chr(c), '&#' || lpad(c::text, 2, '0') || ';'); END LOOP;
        out := out || ' ' || (a->>0) || '="' || v || '"';
      END LOOP;
      IF toks[k + 1]->>'k' = 'e' THEN out := out || '/>'; k := k + 1; ELSE out := out || '>'; d := d + 1; END IF;
    ELSIF t->>'k' = 'e' THEN out := out || '</' || (t->>'n') || '>'; d := d - 1;
    ELSIF t->>'k' = 't' THEN
      v := replace(replace(replace(t->>'t', '&', '&amp;'), '<', '&lt;'), '>', '&gt;');
      FOR c IN 1 .. 31 LOOP
        CONTINUE WHEN c IN (9, 10, 13);
        v := replace(v, chr(c), '&#' || lpad(c::text, 2, '0') || ';');
      END LOOP;
      out := out || v;
    ELSE out := out || '<![CDATA[' || (t->>'t') || ']]>';
    END IF;
    EXIT WHEN d = 0;
    k := k + 1;
  END LOOP;
  RETURN out;
END $f$;
-- Names and markup compare by code, whatever collation the arguments bring.
CREATE OR REPLACE FUNCTION dbo.appxmlsetvalue(x text, path text, val text) RETURNS text LANGUAGE sql IMMUTABLE
PARALLEL SAFE AS $f$ SELECT dbo.appxml_set(x COLLATE "C", path COLLATE "C", val COLLATE "C") $f$;
)sql";

// Registered when the library loads: every process that opens a database
// runs the procedures that call them, whoever created the database.
const bool s_xmlFunctions = (tsql::registerScalarFunction("AppXmlValue", 2, xmlValue),
                             tsql::registerScalarFunction("AppXmlSetValue", 3, xmlSetValue, kXmlSetValueServerText),
                             tsql::registerScalarFunction("AppXmlNthAttribute", 3, xmlNthAttribute),
                             tsql::registerScalarFunction("AppXmlSetNthAttribute", 5, xmlSetNthAttribute),
                             tsql::registerScalarFunction("AppXmlAddClientNames", 3, xmlAddClientNames),
                             // Called over columns (a reply built from rows): the
                             // database holds the same escaping, compared by code.
                             tsql::registerScalarFunction(
                                 "AppXmlEscape", 1, xmlEscape,
                                 "CREATE OR REPLACE FUNCTION dbo.appxmlescape(value text) RETURNS text"
                                 " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT replace(replace(replace(replace("
                                 "replace(value COLLATE \"C\", '&', '&amp;'), '<', '&lt;'), '>', '&gt;'), '\"', '&quot;'),"
                                 " '''', '&apos;') $f$"),
                             true);

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "alert store and advisory tables",
    "CREATE TABLE IF NOT EXISTS \"NTalertRequest\" ("
    " \"notificationId\" INTEGER PRIMARY KEY,"
    " \"request\" TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"NTalertMsgTemplate\" ("
    " \"alertTypeId\" INTEGER NOT NULL,"
    " \"localeId\" INTEGER NOT NULL,"
    " \"notifType\" INTEGER NOT NULL,"
    " \"message\" TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (\"alertTypeId\", \"localeId\", \"notifType\"));"
    "CREATE TABLE IF NOT EXISTS \"NTadvisoryType\" ("
    " \"id\" INTEGER PRIMARY KEY,"
    " \"appTypeId\" INTEGER NOT NULL,"
    " \"name\" TEXT COLLATE KRNOCASE NOT NULL,"
    " \"enabled\" INTEGER NOT NULL DEFAULT 1);"
    "CREATE TABLE IF NOT EXISTS \"NTadvisory\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"clientId\" INTEGER NOT NULL,"
    " \"appTypeId\" INTEGER NOT NULL,"
    " \"advisoryTypeId\" INTEGER NOT NULL,"
    " \"message\" TEXT NOT NULL DEFAULT '',"
    " \"cleared\" INTEGER NOT NULL DEFAULT 0,"
    " \"source\" INTEGER NOT NULL DEFAULT 0);");

// A generic reply: errorCode and errorMessage.
#define GENERIC_REPLY(code, message)                                                                   \
    "SELECT N'<KRGui_GenericResp errorCode=\"' + CAST(" code " AS nvarchar(12)) + N'\" errorMessage=\"' " \
    "+ dbo.AppXmlEscape(" message ") + N'\"/>'\n"

// The alert's name and id inside a request's alert detail.
#define DETAIL_NAME "alertDetail/alert/alert/@name"
#define DETAIL_ID "alertDetail/alert/alert/@id"

const bool s_create = krdb::registerProcedureBody(
    "br_NTAlertCreate", "@ownerId int, @localId int, @request nvarchar(max), @entities nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @name nvarchar(max), @id int\n"
    "SET @name = dbo.AppXmlValue(@request, N'" DETAIL_NAME "')\n"
    "IF @name IS NULL OR LEN(@name) = 0\n"
    "BEGIN\n" GENERIC_REPLY("1", "N'The alert has no name'") "RETURN\nEND\n"
    "IF LEN(@name) > 256\n"
    "BEGIN\n" GENERIC_REPLY("1", "N'The alert name is too long'") "RETURN\nEND\n"
    "IF EXISTS (SELECT 1 FROM NTnotificationRule WHERE notificationName = @name AND status <> 2)\n"
    "BEGIN\n" GENERIC_REPLY("2", "N'An alert named [' + @name + N'] already exists'") "RETURN\nEND\n"
    "INSERT INTO NTnotificationRule (categoryId, alertTypeId, notificationName, revision, lastModified,\n"
    "    description, notifType, notifOwner, locale, status, ruleState, ruleState2, hasAttachments,\n"
    "    hasAttachments2, xmlEntityList, origOVId, GUID)\n"
    "VALUES (0, 0, @name, 1, 0, N'', 0, @ownerId, 0, 0, 0, 0, 0, 0, @entities, 2, N'')\n"
    "SET @id = @@IDENTITY\n"
    "INSERT INTO NTalertRequest (notificationId, request) VALUES (@id, @request)\n"
    "SELECT N'<KRGui_AlertCreateResp alertId=\"' + CAST(@id AS nvarchar(12)) + N'\"/>'\n");

// The warning of a change that was stored: the alert applies to no entity.
const bool s_modify = krdb::registerProcedureBody(
    "br_ntAlertModify", "@userId int, @localId int, @request nvarchar(max), @entities nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @idText nvarchar(max), @id int, @name nvarchar(max)\n"
    "SET @idText = dbo.AppXmlValue(@request, N'" DETAIL_ID "')\n"
    "SET @name = dbo.AppXmlValue(@request, N'" DETAIL_NAME "')\n"
    "IF @idText IS NULL OR LEN(@idText) = 0 OR LEN(@idText) > 9 OR @idText LIKE N'%[^0-9]%'\n"
    "BEGIN\n" GENERIC_REPLY("1", "N'The request names no alert'") "RETURN\nEND\n"
    "SET @id = CAST(@idText AS int)\n"
    "IF NOT EXISTS (SELECT 1 FROM NTnotificationRule WHERE id = @id AND status <> 2)\n"
    "BEGIN\n" GENERIC_REPLY("3", "N'No alert with id [' + @idText + N']'") "RETURN\nEND\n"
    "IF @name IS NULL OR LEN(@name) = 0 OR LEN(@name) > 256\n"
    "BEGIN\n" GENERIC_REPLY("1", "N'The alert has no name or one too long'") "RETURN\nEND\n"
    "IF EXISTS (SELECT 1 FROM NTnotificationRule WHERE notificationName = @name AND status <> 2 AND id <> @id)\n"
    "BEGIN\n" GENERIC_REPLY("2", "N'An alert named [' + @name + N'] already exists'") "RETURN\nEND\n"
    "UPDATE NTnotificationRule SET notificationName = @name, xmlEntityList = @entities,\n"
    "    revision = revision + 1 WHERE id = @id\n"
    "UPDATE NTalertRequest SET request = @request WHERE notificationId = @id\n"
    "IF @entities IS NULL OR LEN(@entities) = 0\n"
    "BEGIN\n" GENERIC_REPLY("1241515178", "N'The alert applies to no entity'") "RETURN\nEND\n"
    GENERIC_REPLY("0", "N''"));

const bool s_delete = krdb::registerProcedureBody(
    "br_NTAlertDelete", "@userId int, @alertId int, @localId int",
    "SET NOCOUNT ON\n"
    "IF NOT EXISTS (SELECT 1 FROM NTnotificationRule WHERE id = @alertId AND status <> 2)\n"
    "BEGIN\n" GENERIC_REPLY("3", "N'No alert with id [' + CAST(@alertId AS nvarchar(12)) + N']'")
    "RETURN\nEND\n"
    "DELETE FROM NTalertRequest WHERE notificationId = @alertId\n"
    "DELETE FROM NTnotificationRule WHERE id = @alertId\n"
    GENERIC_REPLY("0", "N''"));

// The stored request's alert detail with the alert's id and entity tree;
// alert id 0 for an alert that is not stored.
const bool s_detail = krdb::registerProcedureBody(
    "br_NTAlertDetail", "@userId int, @alertId int, @localId int",
    "SET NOCOUNT ON\n"
    "DECLARE @request nvarchar(max), @entities nvarchar(max), @detail nvarchar(max)\n"
    "SELECT @request = Q.request, @entities = R.xmlEntityList\n"
    "FROM NTnotificationRule R INNER JOIN NTalertRequest Q ON Q.notificationId = R.id\n"
    "WHERE R.id = @alertId AND R.status <> 2\n"
    "SET @detail = dbo.AppXmlValue(@request, N'alertDetail')\n"
    "IF @detail IS NULL\n"
    "BEGIN\n"
    "    SELECT N'<KRGui_AlertDetailResp><alertDetail><alert><alert id=\"0\"/></alert></alertDetail>'\n"
    "         + N'</KRGui_AlertDetailResp>'\n"
    "    RETURN\n"
    "END\n"
    "SET @detail = dbo.AppXmlSetValue(@detail, N'alert/alert/@id', CAST(@alertId AS nvarchar(12)))\n"
    "SET @detail = dbo.AppXmlSetValue(@detail, N'@xmlEntityList', ISNULL(@entities, N''))\n"
    "SELECT N'<KRGui_AlertDetailResp>' + @detail + N'</KRGui_AlertDetailResp>'\n");

// The alerts in the order of their ids: id, name, owner, status.
const bool s_list = krdb::registerProcedureBody(
    "br_NTalertList", "@listKind int, @localId int, @first int, @count int",
    "SET NOCOUNT ON\n"
    "SELECT X.part FROM (\n"
    "    SELECT N'<KRGui_AlertListResp>' AS part, 0 AS place, 0 AS id\n"
    "    UNION ALL\n"
    "    SELECT N'<alerts id=\"' + CAST(id AS nvarchar(12)) + N'\" name=\"' + dbo.AppXmlEscape(notificationName)\n"
    "         + N'\" ownerId=\"' + CAST(notifOwner AS nvarchar(12)) + N'\" status=\"'\n"
    "         + CAST(status AS nvarchar(12)) + N'\"/>', 1, id\n"
    "    FROM NTnotificationRule WHERE status <> 2\n"
    "    UNION ALL\n"
    "    SELECT N'</KRGui_AlertListResp>', 2, 0\n"
    ") X ORDER BY X.place, X.id\n");

// The alert type asked for and the alerts stored for it.
const bool s_staticInfo = krdb::registerProcedureBody(
    "br_NTAlertStaticInfo", "@userId int, @localId int, @categoryId int, @alertTypeId int",
    "SET NOCOUNT ON\n"
    "SELECT N'<KRGui_AlertStaticInfoResp categoryId=\"' + CAST(@categoryId AS nvarchar(12))\n"
    "     + N'\" alertTypeId=\"' + CAST(@alertTypeId AS nvarchar(12)) + N'\" alertCount=\"'\n"
    "     + CAST((SELECT COUNT(*) FROM NTnotificationRule WHERE alertTypeId = @alertTypeId AND status <> 2)\n"
    "            AS nvarchar(12)) + N'\"/>'\n");

// The default messages of an alert type for a locale, one notification
// message per delivery kind.
const bool s_templates = krdb::registerProcedureBody(
    "br_NTMsgTemplatesForAlert", "@alertTypeId int, @localeId int, @flags int, @request nvarchar(max)",
    "SET NOCOUNT ON\n"
    "SELECT X.part FROM (\n"
    "    SELECT N'<KRGui_AlertMsgsForLocaleResp>' AS part, 0 AS place, 0 AS kind\n"
    "    UNION ALL\n"
    "    SELECT N'<msgs notifType=\"' + CAST(notifType AS nvarchar(12)) + N'\" message=\"'\n"
    "         + dbo.AppXmlEscape(message) + N'\"/>', 1, notifType\n"
    "    FROM NTalertMsgTemplate WHERE alertTypeId = @alertTypeId AND localeId = @localeId\n"
    "    UNION ALL\n"
    "    SELECT N'</KRGui_AlertMsgsForLocaleResp>', 2, 0\n"
    ") X ORDER BY X.place, X.kind\n");

// The SRM reports of an alert: this database keeps none.
const bool s_srmList = krdb::registerProcedureBody(
    "br_NTAlertSRMList", "@userId int, @localId int, @alertId int, @reportKind int",
    "SET NOCOUNT ON\n"
    "SELECT N'<KRGui_AlertSRMReportListResp alertId=\"' + CAST(@alertId AS nvarchar(12)) + N'\"/>'\n");

// Every element of the tree that carries a clientId gets the client's name
// (clientName); ids that name no client are left as they are. One pass over
// the tree, whatever the number of its entities.
const bool s_converter = krdb::registerProcedureBody(
    "EntityIdToNameConverter", "@tree nvarchar(max)",
    "SET NOCOUNT ON\n"
    "SELECT dbo.AppXmlAddClientNames(@tree, N'clientId', N'clientName') AS output\n");

// ---- advisories

#define ALERT_RESPONSE(code, message)                                                                    \
    "SELECT N'<KRGui_AlertResponse errorCode=\"' + CAST(" code " AS nvarchar(12)) + N'\" errorMessage=\"' " \
    "+ dbo.AppXmlEscape(" message ") + N'\"/>'\n"

// Advisory types of an agent type (every type for agent type 0); with
// @enabledOnly 1 only the enabled ones.
const bool s_typeList = krdb::registerProcedureBody(
    "br_NTAdvisoryTypeList", "@localId int, @appTypeId int, @enabledOnly int",
    "SET NOCOUNT ON\n"
    "SELECT X.part FROM (\n"
    "    SELECT N'<KRGui_AlertSRMAdvisoryTypeListResp>' AS part, 0 AS place, 0 AS id\n"
    "    UNION ALL\n"
    "    SELECT N'<advisoryTypes id=\"' + CAST(id AS nvarchar(12)) + N'\" appTypeId=\"'\n"
    "         + CAST(appTypeId AS nvarchar(12)) + N'\" name=\"' + dbo.AppXmlEscape(name) + N'\" enabled=\"'\n"
    "         + CAST(enabled AS nvarchar(12)) + N'\"/>', 1, id\n"
    "    FROM NTadvisoryType\n"
    "    WHERE (@appTypeId = 0 OR appTypeId = @appTypeId) AND (@enabledOnly = 0 OR enabled <> 0)\n"
    "    UNION ALL\n"
    "    SELECT N'</KRGui_AlertSRMAdvisoryTypeListResp>', 2, 0\n"
    ") X ORDER BY X.place, X.id\n");

// Sets the enabled flag of the advisory types a request lists
// (<advisoryTypes id=".." enabled=".."/>, enabled 0 or 1, absent 1). Entries
// are checked first, so a request naming an unknown type changes nothing.
std::string typeUpdateBody() {
    return "SET NOCOUNT ON\n"
           "IF dbo.AppXmlValue(@request, N'') IS NULL\n"
           "BEGIN\n" ALERT_RESPONSE("1", "N'The request could not be read'") "RETURN\nEND\n"
           "DECLARE @i int, @idText nvarchar(max), @value nvarchar(max)\n"
           "SET @i = 1\n"
           "WHILE 1 = 1\n"
           "BEGIN\n"
           "    SET @idText = dbo.AppXmlValue(@request, N'advisoryTypes[' + CAST(@i AS nvarchar(12)) + N']/@id')\n"
           "    IF @idText IS NULL BREAK\n"
           "    IF LEN(@idText) NOT BETWEEN 1 AND 9 OR @idText LIKE N'%[^0-9]%'\n"
           "       OR NOT EXISTS (SELECT 1 FROM NTadvisoryType WHERE id = CAST(@idText AS int))\n"
           "    BEGIN\n" ALERT_RESPONSE("2", "N'Unknown advisory type [' + @idText + N']'") "    RETURN\n    END\n"
           "    SET @i = @i + 1\n"
           "END\n"
           "SET @i = 1\n"
           "WHILE 1 = 1\n"
           "BEGIN\n"
           "    SET @idText = dbo.AppXmlValue(@request, N'advisoryTypes[' + CAST(@i AS nvarchar(12)) + N']/@id')\n"
           "    IF @idText IS NULL BREAK\n"
           "    SET @value = dbo.AppXmlValue(@request, N'advisoryTypes[' + CAST(@i AS nvarchar(12)) + N']/@enabled')\n"
           "    UPDATE NTadvisoryType SET enabled = CASE WHEN ISNULL(@value, N'1') = N'0' THEN 0 ELSE 1 END\n"
           "    WHERE id = CAST(@idText AS int)\n"
           "    SET @i = @i + 1\n"
           "END\n" ALERT_RESPONSE("0", "N''");
}

// Advisories of a client and agent type not cleared yet, with the type's name.
const bool s_advisoryList = krdb::registerProcedureBody(
    "br_NTAdvisoriesList", "@localId int, @clientId int, @appTypeId int, @request nvarchar(max), @recurse int",
    "SET NOCOUNT ON\n"
    "SELECT X.part FROM (\n"
    "    SELECT N'<KRGui_AlertSRMAdvisoryListResp>' AS part, 0 AS place, 0 AS id\n"
    "    UNION ALL\n"
    "    SELECT N'<advisories id=\"' + CAST(A.id AS nvarchar(12)) + N'\" clientId=\"'\n"
    "         + CAST(A.clientId AS nvarchar(12)) + N'\" appTypeId=\"' + CAST(A.appTypeId AS nvarchar(12))\n"
    "         + N'\" advisoryTypeId=\"' + CAST(A.advisoryTypeId AS nvarchar(12)) + N'\" typeName=\"'\n"
    "         + dbo.AppXmlEscape(ISNULL(T.name, N'')) + N'\" message=\"' + dbo.AppXmlEscape(A.message) + N'\"/>', 1, A.id\n"
    "    FROM NTadvisory A LEFT OUTER JOIN NTadvisoryType T ON T.id = A.advisoryTypeId\n"
    "    WHERE A.cleared = 0 AND A.clientId = @clientId AND (@appTypeId = 0 OR A.appTypeId = @appTypeId)\n"
    "    UNION ALL\n"
    "    SELECT N'</KRGui_AlertSRMAdvisoryListResp>', 2, 0\n"
    ") X ORDER BY X.place, X.id\n");

// Clears the advisories <advisories id=".."/> a request names; ids that name
// no advisory are passed over.
const bool s_clear = krdb::registerProcedureBody(
    "br_NTAdvisoryClear", "@userId int, @localId int, @request nvarchar(max)",
    "SET NOCOUNT ON\n"
    "IF dbo.AppXmlValue(@request, N'') IS NULL\n"
    "BEGIN\n" ALERT_RESPONSE("1", "N'The request could not be read'") "RETURN\nEND\n"
    "DECLARE @i int, @idText nvarchar(max)\n"
    "SET @i = 1\n"
    "WHILE 1 = 1\n"
    "BEGIN\n"
    "    SET @idText = dbo.AppXmlValue(@request, N'advisories[' + CAST(@i AS nvarchar(12)) + N']/@id')\n"
    "    IF @idText IS NULL BREAK\n"
    "    IF LEN(@idText) BETWEEN 1 AND 9 AND @idText NOT LIKE N'%[^0-9]%'\n"
    "        UPDATE NTadvisory SET cleared = 1 WHERE id = CAST(@idText AS int)\n"
    "    SET @i = @i + 1\n"
    "END\n" ALERT_RESPONSE("0", "N''"));

// Synchronisation: the advisories a request lists (<advisories clientId
// appTypeId advisoryTypeId message/>) replace the uncleared ones of the same
// client and agent type from the same source (1 clients, 2 sources). Every
// entry is checked before anything changes.
std::string syncBody(const char* source) {
    return std::string(
               "SET NOCOUNT ON\n"
               "IF dbo.AppXmlValue(@request, N'') IS NULL\n"
               "BEGIN\n" ALERT_RESPONSE("1", "N'The request could not be read'") "RETURN\nEND\n"
               "DECLARE @i int, @path nvarchar(max), @c nvarchar(max), @a nvarchar(max), @t nvarchar(max)\n"
               "SET @i = 1\n"
               "WHILE 1 = 1\n"
               "BEGIN\n"
               "    SET @path = N'advisories[' + CAST(@i AS nvarchar(12)) + N']/@'\n"
               "    SET @t = dbo.AppXmlValue(@request, @path + N'advisoryTypeId')\n"
               "    IF @t IS NULL BREAK\n"
               "    SET @c = ISNULL(dbo.AppXmlValue(@request, @path + N'clientId'), N'')\n"
               "    SET @a = ISNULL(dbo.AppXmlValue(@request, @path + N'appTypeId'), N'')\n"
               "    IF LEN(@c) NOT BETWEEN 1 AND 9 OR @c LIKE N'%[^0-9]%' OR LEN(@a) NOT BETWEEN 1 AND 9\n"
               "       OR @a LIKE N'%[^0-9]%'\n"
               "    BEGIN\n" ALERT_RESPONSE("1", "N'An advisory names no client or agent type'")
               "    RETURN\n    END\n"
               "    IF LEN(@t) NOT BETWEEN 1 AND 9 OR @t LIKE N'%[^0-9]%'\n"
               "       OR NOT EXISTS (SELECT 1 FROM NTadvisoryType WHERE id = CAST(@t AS int))\n"
               "    BEGIN\n" ALERT_RESPONSE("2", "N'Unknown advisory type [' + @t + N']'") "    RETURN\n    END\n"
               "    SET @i = @i + 1\n"
               "END\n"
               "SET @i = 1\n"
               "WHILE 1 = 1\n"
               "BEGIN\n"
               "    SET @path = N'advisories[' + CAST(@i AS nvarchar(12)) + N']/@'\n"
               "    SET @t = dbo.AppXmlValue(@request, @path + N'advisoryTypeId')\n"
               "    IF @t IS NULL BREAK\n"
               "    SET @c = dbo.AppXmlValue(@request, @path + N'clientId')\n"
               "    SET @a = dbo.AppXmlValue(@request, @path + N'appTypeId')\n"
               "    DELETE FROM NTadvisory WHERE clientId = CAST(@c AS int) AND appTypeId = CAST(@a AS int)\n"
               "        AND advisoryTypeId = CAST(@t AS int) AND cleared = 0 AND source = ") +
           source +
           "\n"
           "    INSERT INTO NTadvisory (clientId, appTypeId, advisoryTypeId, message, cleared, source)\n"
           "    VALUES (CAST(@c AS int), CAST(@a AS int), CAST(@t AS int),\n"
           "            ISNULL(dbo.AppXmlValue(@request, @path + N'message'), N''), 0, " +
           source +
           ")\n"
           "    SET @i = @i + 1\n"
           "END\n" ALERT_RESPONSE("0", "N''");
}

const std::string kTypeUpdateBody = typeUpdateBody();
const std::string kSyncClientBody = syncBody("1");
const std::string kSyncSourceBody = syncBody("2");
const bool s_typeUpdate = krdb::registerProcedureBody("br_NTAdvisoryTypeUpdate",
                                                      "@userId int, @localId int, @request nvarchar(max)",
                                                      kTypeUpdateBody.c_str());
const bool s_syncClient = krdb::registerProcedureBody("br_NTAdvisorySyncClient",
                                                      "@userId int, @localId int, @request nvarchar(max)",
                                                      kSyncClientBody.c_str());
const bool s_syncSource = krdb::registerProcedureBody("br_NTAdvisorySyncSource",
                                                      "@userId int, @localId int, @request nvarchar(max)",
                                                      kSyncSourceBody.c_str());

}  // namespace
