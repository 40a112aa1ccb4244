// A small test runner: every public static method of a class marked [Suite] is a test. Runs the
// suites named on the command line (all when none), prints one line a test, and ends with
// "N passed, N failed, N skipped"; the exit status is 1 when a test failed, 77 when every test
// was skipped, else 0.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;

namespace Pelta.Tests
{
    [AttributeUsage(AttributeTargets.Class)]
    sealed class SuiteAttribute : Attribute
    {
        public SuiteAttribute(string name) { Name = name; }
        public string Name { get; }
    }

    sealed class SkipException : Exception
    {
        public SkipException(string why) : base(why) { }
    }

    sealed class AssertionException : Exception
    {
        public AssertionException(string what) : base(what) { }
    }

    static class Assert
    {
        public static void True(bool c, string what) { if (!c) throw new AssertionException(what); }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new AssertionException(what + ": expected " + expected + ", got " + actual);
        }

        public static void Bytes(byte[] expected, byte[] actual, string what)
        {
            if (!expected.SequenceEqual(actual))
                throw new AssertionException(what + ": expected " + BitConverter.ToString(expected) + ", got " + BitConverter.ToString(actual));
        }

        public static T Throws<T>(Action a, string what) where T : Exception
        {
            try { a(); }
            catch (T e) { return e; }
            catch (Exception e) { throw new AssertionException(what + ": expected " + typeof(T).Name + ", got " + e.GetType().Name + ": " + e.Message); }
            throw new AssertionException(what + ": expected " + typeof(T).Name + ", nothing was thrown");
        }

        public static void Skip(string why) { throw new SkipException(why); }
    }

    static class Runner
    {
        static int Main(string[] args)
        {
            if (args.Length == 2 && args[0] == "--layout-expected") return LayoutTests.WriteExpected(args[1]);
            if (args.Length == 1 && args[0] == "--imports") return ExportTests.PrintImports();
            var suites = Assembly.GetExecutingAssembly().GetTypes()
                .Select(t => new { Type = t, Suite = t.GetCustomAttribute<SuiteAttribute>() })
                .Where(s => s.Suite != null && (args.Length == 0 || args.Contains(s.Suite.Name)))
                .OrderBy(s => s.Suite.Name).ToList();
            foreach (var name in args)
                if (!suites.Any(s => s.Suite.Name == name)) { Console.Error.WriteLine("no suite named " + name); return 2; }
            int passed = 0, failed = 0, skipped = 0;
            foreach (var s in suites)
            {
                foreach (var m in s.Type.GetMethods(BindingFlags.Public | BindingFlags.Static).Where(m => m.GetParameters().Length == 0).OrderBy(m => m.MetadataToken))
                {
                    string name = s.Suite.Name + "." + m.Name;
                    var clock = Stopwatch.StartNew();
                    try
                    {
                        m.Invoke(null, null);
                        passed++;
                        Console.WriteLine("ok   {0} ({1} ms)", name, clock.ElapsedMilliseconds);
                    }
                    catch (TargetInvocationException e) when (e.InnerException is SkipException)
                    {
                        skipped++;
                        Console.WriteLine("SKIP {0}: {1}", name, e.InnerException.Message);
                    }
                    catch (TargetInvocationException e)
                    {
                        failed++;
                        Console.WriteLine("FAIL {0}: {1}", name, e.InnerException is AssertionException ? e.InnerException.Message : e.InnerException.ToString());
                    }
                    finally
                    {
                        Emulator.StopAll();
                    }
                }
            }
            Console.WriteLine("{0} passed, {1} failed, {2} skipped", passed, failed, skipped);
            return failed > 0 ? 1 : passed == 0 && skipped > 0 ? 77 : 0;
        }
    }
}
