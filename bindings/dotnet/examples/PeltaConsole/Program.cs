// A console program on Pelta.Net: opens a reader, prints its identity, runs an inventory until
// Ctrl-C, and reads and writes tag memory.
//
//   PeltaConsole.exe LINK info
//   PeltaConsole.exe LINK inventory [SECONDS]       Ctrl-C (or SECONDS) ends it
//   PeltaConsole.exe LINK read BANK ADDRESS COUNT    BANK: reserved, uii, tid, user
//   PeltaConsole.exe LINK write BANK ADDRESS HEX
//
// LINK is tcp://HOST[:PORT] (port 4001 unless given; [::1] for IPv6) or serial:PORT (COM3,
// /dev/ttyUSB0).
using System;
using System.Linq;
using System.Threading;
using Pelta;

static class Program
{
    static int Usage(string why)
    {
        Console.Error.WriteLine("PeltaConsole: " + why);
        Console.Error.WriteLine("usage: PeltaConsole.exe LINK info | inventory [SECONDS] | read BANK ADDRESS COUNT | write BANK ADDRESS HEX");
        Console.Error.WriteLine("       LINK: tcp://HOST[:PORT] or serial:PORT");
        return 2;
    }

    static byte[] FromHex(string hex)
    {
        if (hex.Length % 2 != 0) throw new ArgumentException("the data is an even number of hex digits");
        return Enumerable.Range(0, hex.Length / 2).Select(i => Convert.ToByte(hex.Substring(2 * i, 2), 16)).ToArray();
    }

    static int Main(string[] args)
    {
        if (args.Length < 2) return Usage("a link and a command are needed");
        try
        {
            using (var reader = Reader.Open(args[0]))
            {
                switch (args[1])
                {
                    case "info":
                        var info = reader.GetInfo();
                        Console.WriteLine("reader: {0} | {1} | {2}", info.BlockA, info.BlockB, info.Tail);
                        Console.WriteLine("status word: 0x{0:X4}", reader.GetStatus());
                        return 0;
                    case "inventory":
                        return Inventory(reader, args.Length > 2 ? double.Parse(args[2]) : 0);
                    case "read":
                        if (args.Length != 5) return Usage("read takes BANK ADDRESS COUNT");
                        var r = reader.ReadTag(Bank(args[2]), int.Parse(args[3]), int.Parse(args[4]));
                        Console.WriteLine("tag {0}: {1}", BitConverter.ToString(r.Uii).Replace("-", ""), BitConverter.ToString(r.Data).Replace("-", ""));
                        return 0;
                    case "write":
                        if (args.Length != 5) return Usage("write takes BANK ADDRESS HEX");
                        var w = reader.Write(Bank(args[2]), int.Parse(args[3]), FromHex(args[4]));
                        Console.WriteLine("tag {0}: written", w.UiiHex);
                        return 0;
                    default:
                        return Usage("unknown command " + args[1]);
                }
            }
        }
        catch (PeltaException e)
        {
            Console.Error.WriteLine("PeltaConsole: " + e.Message);
            return 1;
        }
        catch (ArgumentException e)
        {
            return Usage(e.Message);
        }
        catch (FormatException e)
        {
            return Usage(e.Message);
        }
    }

    static Bank Bank(string name)
    {
        Bank b;
        if (!Enum.TryParse(name, true, out b) || !Enum.IsDefined(typeof(Bank), b))
            throw new ArgumentException("a bank is reserved, uii, tid or user, not " + name);
        return b;
    }

    static int Inventory(Reader reader, double seconds)
    {
        using (var cts = seconds > 0 ? new CancellationTokenSource(TimeSpan.FromSeconds(seconds)) : new CancellationTokenSource())
        {
            // Ctrl-C ends the inventory (the reader's too) instead of the process.
            ConsoleCancelEventHandler onCtrlC = (s, e) => { e.Cancel = true; cts.Cancel(); };
            Console.CancelKeyPress += onCtrlC;
            int reports = 0;
            var seen = new System.Collections.Generic.HashSet<string>();
            try
            {
                Console.Error.WriteLine("inventory: Ctrl-C ends it");
                foreach (var tag in reader.Inventory(Air.Iso, cts.Token))
                {
                    reports++;
                    if (seen.Add(tag.UiiHex)) Console.WriteLine("{0}  pc 0x{1:X4}", tag.UiiHex, tag.FirstWord);
                }
            }
            catch (OperationCanceledException)
            {
                // Ctrl-C or the time given: the reader's inventory has been stopped.
            }
            finally
            {
                Console.CancelKeyPress -= onCtrlC;
            }
            Console.Error.WriteLine("inventory: {0} reports, {1} tags", reports, seen.Count);
            return 0;
        }
    }
}
