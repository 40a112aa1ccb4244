// The records of the assembly against the C compiler's layout, and the result texts against the
// header's own functions. PELTA_DN_LAYOUT names the generated C program that prints both.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using Pelta.Interop;

namespace Pelta.Tests
{
    [Suite("layout")]
    static class LayoutTests
    {
        static IEnumerable<Type> Records()
        {
            return typeof(Codes).Assembly.GetTypes()
                .Where(t => t.IsValueType && t.Namespace == "Pelta.Interop" && t.IsPublic && t.StructLayoutAttribute.Value == LayoutKind.Explicit);
        }

        // The records of pelta/epc.h, laid out by the runtime (they hold pointers).
        static IEnumerable<Type> EpcRecords()
        {
            return new[] { typeof(pelta_epc_field), typeof(pelta_epc_error), typeof(pelta_epc_decoded) };
        }

        // "T size N" and "T.f N" lines, as the assembly lays the records out.
        static List<string> Assembly(IEnumerable<Type> records = null)
        {
            var lines = new List<string>();
            foreach (var t in records ?? Records())
            {
                lines.Add(t.Name + " size " + Marshal.SizeOf(t));
                foreach (var f in t.GetFields(BindingFlags.Public | BindingFlags.Instance))
                    lines.Add(t.Name + "." + f.Name + " " + Marshal.OffsetOf(t, f.Name));
            }
            return lines;
        }

        static List<string> CProgram(string variable = "PELTA_DN_LAYOUT")
        {
            string path = Environment.GetEnvironmentVariable(variable);
            if (string.IsNullOrEmpty(path)) Assert.Skip(variable + " names no layout program");
            var p = Process.Start(new ProcessStartInfo(path) { UseShellExecute = false, RedirectStandardOutput = true });
            var lines = new List<string>();
            string line;
            while ((line = p.StandardOutput.ReadLine()) != null) lines.Add(line);
            p.WaitForExit();
            Assert.Equal(0, p.ExitCode, "the layout program's exit status");
            return lines;
        }

        public static void RecordsMatchTheCCompiler()
        {
            var c = CProgram().Where(l => !l.StartsWith("name ") && !l.StartsWith("text ")).ToList();
            var cs = Assembly();
            var missing = c.Except(cs).ToList();
            var extra = cs.Except(c).ToList();
            Assert.True(missing.Count == 0 && extra.Count == 0,
                        "layouts differ: C has [" + string.Join("; ", missing) + "], the assembly [" + string.Join("; ", extra) + "]");
            Assert.Equal(c.Count(l => l.Contains(" size ")), Records().Count(), "records in the assembly");
        }

        public static void EpcRecordsMatchTheCCompiler()
        {
            var c = CProgram("PELTA_DN_EPC_LAYOUT");
            var cs = Assembly(EpcRecords());
            Assert.True(c.SequenceEqual(cs), "layouts differ: C has [" + string.Join("; ", c.Except(cs)) + "], the assembly [" + string.Join("; ", cs.Except(c)) + "]");
        }

        public static void RecordsAreBlittable()
        {
            foreach (var t in Records().Concat(EpcRecords()))
            {
                // Pinning works for blittable types only.
                object boxed = Activator.CreateInstance(t);
                var pin = GCHandle.Alloc(boxed, GCHandleType.Pinned);
                pin.Free();
            }
        }

        public static void ResultNamesAndTextsMatchTheHeader()
        {
            int n = 0;
            foreach (var line in CProgram())
            {
                string[] w = line.Split(new[] { ' ' }, 3);
                if (w[0] != "name" && w[0] != "text") continue;
                int rc = int.Parse(w[1]);
                string text = w.Length > 2 ? w[2] : "";
                Assert.Equal(text, w[0] == "name" ? Results.Name(rc) : Results.Text(rc), w[0] + " of " + rc);
                n++;
            }
            Assert.Equal(2 * 601, n, "results compared");
        }

        // For the cross compilers, which cannot run their programs here: the assembly's layout as
        // PELTA_SIZE / PELTA_FIELD lines that the generated C file checks at compile time.
        internal static int WriteExpected(string path)
        {
            var o = new List<string>();
            foreach (var t in Records())
            {
                o.Add("PELTA_SIZE(" + t.Name + ", " + Marshal.SizeOf(t) + ")");
                foreach (var f in t.GetFields(BindingFlags.Public | BindingFlags.Instance))
                    o.Add("PELTA_FIELD(" + t.Name + ", " + f.Name + ", " + Marshal.OffsetOf(t, f.Name) + ")");
            }
            File.WriteAllLines(path, o);
            return 0;
        }
    }

    [Suite("exports")]
    static class ExportTests
    {
        static IEnumerable<MethodInfo> Imports(Type type = null)
        {
            return (type ?? typeof(NativeMethods)).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(m => m.GetCustomAttribute<DllImportAttribute>() != null);
        }

        // "LIBRARY NAME" for every import of the low level and of the EPC binding.
        internal static int PrintImports()
        {
            var all = Imports().Concat(Imports(typeof(SessionNativeMethods))).Concat(Imports(typeof(EpcNativeMethods)));
            foreach (var m in all)
            {
                var a = m.GetCustomAttribute<DllImportAttribute>();
                Console.WriteLine(a.Value + " " + (a.EntryPoint ?? m.Name));
            }
            return 0;
        }

        public static void EveryExportIsDeclaredOnceAsCdecl()
        {
            string list = Environment.GetEnvironmentVariable("PELTA_EXPORTS_LIST");
            if (string.IsNullOrEmpty(list)) Assert.Skip("PELTA_EXPORTS_LIST names no export table");
            var want = File.ReadAllLines(list).Select(l => l.Trim()).Where(l => l.Length > 0).OrderBy(s => s, StringComparer.Ordinal).ToList();
            var have = Imports().Select(m => m.Name).OrderBy(s => s, StringComparer.Ordinal).ToList();
            Assert.Equal(116, have.Count, "DllImports");
            Assert.True(want.SequenceEqual(have), "the DllImports are not the export table: missing [" +
                        string.Join(", ", want.Except(have)) + "], extra [" + string.Join(", ", have.Except(want)) + "]");
            Assert.True(NativeMethods.Exports.OrderBy(s => s, StringComparer.Ordinal).SequenceEqual(have), "NativeMethods.Exports");
            foreach (var m in Imports())
            {
                var a = m.GetCustomAttribute<DllImportAttribute>();
                Assert.Equal("pelta", a.Value, m.Name + " library");
                Assert.Equal(CallingConvention.Cdecl, a.CallingConvention, m.Name + " calling convention");
                Assert.Equal(typeof(int), m.ReturnType, m.Name + " return type");
            }
        }

        public static void EveryImportResolvesInTheLibrary()
        {
            // Prelink binds each import now: a name missing from libpelta throws EntryPointNotFoundException.
            foreach (var m in Imports()) Marshal.Prelink(m);
            Marshal.PrelinkAll(typeof(EpcNativeMethods));
            Marshal.PrelinkAll(typeof(SessionNativeMethods));
        }

        public static void SessionImportsAreTheSessionLibrarysExports()
        {
            string def = Environment.GetEnvironmentVariable("PELTA_SESSION_DEF");
            if (string.IsNullOrEmpty(def)) Assert.Skip("PELTA_SESSION_DEF names no export list of the session library");
            // The .def file of pelta-session.dll: the names after EXPORTS, one a line.
            var want = File.ReadAllLines(def).SkipWhile(l => l.Trim() != "EXPORTS").Skip(1).Select(l => l.Trim())
                .Where(l => l.Length > 0 && !l.StartsWith(";")).OrderBy(s => s, StringComparer.Ordinal).ToList();
            var have = Imports(typeof(SessionNativeMethods)).Select(m => m.Name).OrderBy(s => s, StringComparer.Ordinal).ToList();
            Assert.True(want.SequenceEqual(have), "the session imports are not the session exports: missing [" +
                        string.Join(", ", want.Except(have)) + "], extra [" + string.Join(", ", have.Except(want)) + "]");
            foreach (var m in Imports(typeof(SessionNativeMethods)))
                Assert.Equal(CallingConvention.Cdecl, m.GetCustomAttribute<DllImportAttribute>().CallingConvention, m.Name + " calling convention");
        }
    }
}
