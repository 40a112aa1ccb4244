// A Reader against the emulator over TCP and a pty: identity, settings, inventories ended by
// break and by cancellation, tag memory.
using System;
using System.Diagnostics;
using System.Linq;
using System.Net;
using System.Threading;
using System.Threading.Tasks;
using Pelta.Interop;

namespace Pelta.Tests
{
    static class Sim
    {
        public static Reader Open(Emulator sim) { return Reader.OpenTcp("127.0.0.1", sim.Port); }

        // Requests ("<") and replies (">") in the emulator's --verbose log.
        public static string[] Lines(Emulator sim, string prefix)
        {
            lock (sim.Log) return sim.Log.Where(l => l.StartsWith(prefix, StringComparison.Ordinal)).ToArray();
        }

        // Waits up to 10 s for `count` lines of the log to start with `prefix` (the log reaches
        // this process through a pipe, later than the link's bytes).
        public static void WaitFor(Emulator sim, string prefix, int count = 1)
        {
            var clock = Stopwatch.StartNew();
            while (Lines(sim, prefix).Length < count && clock.ElapsedMilliseconds < 10000) Thread.Sleep(10);
            Assert.Equal(count, Lines(sim, prefix).Length, "lines of the emulator's log starting '" + prefix + "'");
        }

        // The reader's inventory ended: its stop was sent, and no report follows the stop's reply.
        public static void InventoryEnded(Emulator sim, string stopRequest = "< BD 00 5D", string report = "> BD 00 5C", int stops = 1)
        {
            WaitFor(sim, stopRequest, stops);
            Thread.Sleep(300);   // at 50 reports a second, a running inventory would show in this time
            string[] log;
            lock (sim.Log) log = sim.Log.ToArray();
            int stop = Array.FindLastIndex(log, l => l.StartsWith(stopRequest, StringComparison.Ordinal));
            Assert.True(!log.Skip(stop + 2).Any(l => l.StartsWith(report, StringComparison.Ordinal)), "reports went on after the stop");
        }
    }

    [Suite("reader")]
    static class ReaderTests
    {
        public static void OpensIdentifiesAndReadsTheStatusWord()
        {
            using (var sim = Emulator.Tcp("--status-word 0x1234"))
            using (var r = Sim.Open(sim))
            {
                Assert.Equal("tcp://127.0.0.1:" + sim.Port, r.Link, "link");
                var info = r.GetInfo();
                Assert.True(info.BlockA.Length > 0 && info.Raw.Length == 254, "identity: " + info);
                Assert.Equal((ushort)0x1234, r.GetStatus(), "status word");
                Assert.Equal(info.Raw.Length, r.GetInfoAsync().Result.Raw.Length, "GetInfoAsync");
            }
        }

        public static void SettingsRoundTripAsTypedProperties()
        {
            using (var sim = Emulator.Tcp())
            using (var r = Sim.Open(sim))
            {
                r.RfPower = new RfPower(20, 21);
                Assert.Equal(new RfPower(20, 21), r.RfPower, "RfPower");
                var plan = new FrequencyPlan(1, 9020, 9280, 250, 3);
                r.Frequency = plan;
                Assert.Equal(plan, r.Frequency, "Frequency");
                var net = new NetworkSettings(IPAddress.Parse("192.0.2.10"), IPAddress.Parse("255.255.255.0"), IPAddress.Parse("192.0.2.1"), 4001);
                r.Network = net;
                var back = r.Network;
                Assert.Equal("192.0.2.10 255.255.255.0 192.0.2.1 4001", back.Address + " " + back.Mask + " " + back.Gateway + " " + back.Port, "Network");
                r.DutyCycle = new DutyCycle(3, 0x01020304);
                Assert.Equal(0x01020304u, r.DutyCycle.Word, "DutyCycle");
                r.SleepTime = 500;
                Assert.Equal((ushort)500, r.SleepTime, "SleepTime");
            }
        }

        public static void InventoryStoppedByBreak()
        {
            using (var sim = Emulator.Tcp("--verbose --iso-tags 3"))
            using (var r = Sim.Open(sim))
            {
                int n = 0;
                foreach (var tag in r.Inventory())
                {
                    Assert.True(tag.Uii.Length == 12 && tag.UiiHex.Length == 24, "a 12-byte UII: " + tag);
                    Assert.Equal(tag.UiiHex, BitConverter.ToString(tag.Uii).Replace("-", ""), "UiiHex");
                    Assert.Equal(6, tag.Block.Length, "block");
                    if (++n == 5) break;
                }
                Sim.InventoryEnded(sim);
                Assert.True(r.GetInfo() != null, "the link works after the inventory");
                // LINQ ends the enumeration as well, and GB reports come through the other family's functions.
                var gb = r.Inventory(Air.Gb).Take(3).ToList();
                Assert.Equal(3, gb.Count, "GB reports");
                Sim.InventoryEnded(sim, "< BD 00 3D", "> BD 00 3C");
            }
        }

        public static void InventoryStoppedByCancellation()
        {
            using (var sim = Emulator.Tcp("--verbose"))
            using (var r = Sim.Open(sim))
            using (var cts = new CancellationTokenSource())
            {
                int n = 0;
                var clock = Stopwatch.StartNew();
                cts.CancelAfter(400);
                Assert.Throws<OperationCanceledException>(() => { foreach (var tag in r.Inventory(Air.Iso, cts.Token)) n++; }, "a cancelled inventory");
                Assert.True(n > 0, "no report before the cancellation");
                Assert.True(clock.ElapsedMilliseconds < 2000, "the cancellation took " + clock.ElapsedMilliseconds + " ms");
                Sim.InventoryEnded(sim);

                // The async form: the task ends as cancelled, the reader's inventory stopped.
                var seen = 0;
                var cts2 = new CancellationTokenSource(300);
                var task = r.InventoryAsync(t => Interlocked.Increment(ref seen), Air.Iso, cts2.Token);
                Assert.Throws<AggregateException>(() => task.Wait(), "the async inventory");
                Assert.True(task.IsCanceled && seen > 0, "the task is cancelled after reports: " + task.Status + ", " + seen);
                Sim.InventoryEnded(sim, stops: 2);
            }
        }

        public static void FiniteInventoryEndsTheEnumerationAndRunsAgain()
        {
            // 300 tags, 2 rounds, as fast as the link takes: bursts of many reports, then the
            // reader's "done". Each enumeration of the one IEnumerable is a run of its own.
            using (var sim = Emulator.Tcp("--verbose --iso-tags 300 --rate 0"))
            using (var r = Sim.Open(sim))
            {
                var run = r.Inventory(Air.Iso, 0, 2);
                for (int pass = 1; pass <= 2; pass++)
                {
                    var tags = run.ToList();
                    Assert.Equal(600, tags.Count, "reports of two rounds, pass " + pass);
                    Assert.Equal(300, tags.Select(t => t.UiiHex).Distinct().Count(), "tags, pass " + pass);
                    Assert.True(tags.All(t => t.Uii.Length == 12), "12-byte UIIs");
                    Sim.WaitFor(sim, "< BD 00 5D", pass);   // the stop after the reader's "done"
                }
                using (var e = run.GetEnumerator())
                {
                    Assert.True(e.MoveNext(), "a report");
                    Assert.Throws<NotSupportedException>(() => e.Reset(), "Reset");
                }
                r.GetStatus();
            }
        }

        public static void ReportsDecodeTheirEpc()
        {
            // The SGTIN-96 of the GS1 Tag Data Standard's example, and a UII that is no EPC.
            using (var sim = Emulator.Tcp("--iso-tags 2 --iso-uii 3074257BF7194E4000001A85 --iso-uii FF00FF00FF00FF00FF00FF00"))
            using (var r = Sim.Open(sim))
            {
                var tags = r.Inventory().Take(2).ToList();
                var sgtin = tags.First(t => t.UiiHex == "3074257BF7194E4000001A85").Epc;
                Assert.Equal("urn:epc:id:sgtin:0614141.812345.6789", sgtin.Uri, "URI");
                Assert.Equal("urn:epc:id:sgtin:0614141.812345.6789", sgtin.Id, "Id");
                // An SGTIN+ with a lot (10) and a date (17) as +AIDC data has no URI: its Id is the
                // Digital Link's key, the lot left out of the path and the date with the query.
                var plus = Epc.Decode(new byte[] { 0xF7, 0xB7, 0x95, 0x21, 0x14, 0x11, 0x23, 0x45, 0x38, 0x56, 0x6C,
                                                   0xB0, 0xAF, 0xC4, 0x20, 0x47, 0x57, 0x82, 0xE5, 0xB3, 0xE0, 0x00 });
                Assert.Equal("https://id.gs1.org/01/79521141123453/21/32a%2Fb", plus.Id, "Id of an SGTIN+");
                Assert.Equal("", plus.Uri, "no URI for an SGTIN+");
                Assert.Equal("sgtin-96", sgtin.Scheme, "scheme");
                Assert.Equal("6789", sgtin["serial"], "serial");
                Assert.Equal(null, tags.First(t => t.UiiHex.StartsWith("FF")).Epc, "no EPC");
                Assert.Throws<FormatException>(() => Epc.Decode(new byte[] { 0xFF, 0, 0, 0 }), "an unknown header");
            }
        }

        public static void NoOtherCallWhileAnInventoryRuns()
        {
            using (var sim = Emulator.Tcp())
            using (var r = Sim.Open(sim))
            {
                var e = r.Inventory().GetEnumerator();
                Assert.True(e.MoveNext(), "a report");
                Assert.Throws<InvalidOperationException>(() => r.GetStatus(), "a call during the inventory");
                e.Dispose();
                r.GetStatus();
            }
        }

        public static void TagMemoryReadAndWrite()
        {
            using (var sim = Emulator.Tcp("--iso-tags 1 --gb-tags 1"))
            using (var r = Sim.Open(sim))
            {
                var data = new byte[] { 0x11, 0x22, 0x33, 0x44, 0x55, 0x66 };
                var w = r.Write(Bank.User, 2, data);
                Assert.Equal(12, w.Uii.Length, "the UII of the written tag");
                var read = r.ReadTag(Bank.User, 2, 3);
                Assert.Bytes(data, read.Data, "words read back");
                Assert.Bytes(w.Uii, read.Uii, "the same tag answered");
                Assert.Bytes(data, r.ReadTagAsync(Bank.User, 2, 3).Result.Data, "ReadTagAsync");
                // The UII bank holds the UII from word 2.
                Assert.Bytes(w.Uii, r.Read(Bank.Uii, 2, 6), "UII bank");
                r.WriteAsync(Bank.User, 0, new byte[] { 0xAB, 0xCD }, null, Air.Gb).Wait();
                Assert.Bytes(new byte[] { 0xAB, 0xCD }, r.Read(Bank.User, 0, 1, null, Air.Gb), "GB words");
            }
        }

        public static void LockAndKill()
        {
            var access = new byte[] { 0, 0, 0, 7 };
            using (var sim = Emulator.Tcp("--iso-tags 1"))
            using (var r = Sim.Open(sim))
            {
                r.Write(Bank.Reserved, 0, new byte[] { 0, 0, 0, 9, 0, 0, 0, 7 });   // kill password 9, access password 7
                r.Lock(LockArea.User, LockAction.Lock, access);
                var e = Assert.Throws<TagException>(() => r.Write(Bank.User, 0, new byte[] { 1, 2 }, new byte[] { 0, 0, 0, 8 }), "a wrong access password");
                Assert.Equal((byte?)Codes.PELTA_STATUS_ACCESS_DENIED, e.Status, "status of the refusal");
                r.Write(Bank.User, 0, new byte[] { 1, 2 }, access);
                r.LockAsync(LockArea.User, LockAction.Unlock, access).Wait();
                r.Write(Bank.User, 0, new byte[] { 3, 4 });
                r.Kill(new byte[] { 0, 0, 0, 9 });
                var gone = Assert.Throws<TagException>(() => r.Read(Bank.User, 0, 1), "a read after the kill");
                Assert.Equal((byte?)Codes.PELTA_STATUS_NO_TAG, gone.Status, "no tag after the kill");
            }
        }

        public static void ReadersInParallel()
        {
            // Two readers in one process, each inventoried on a thread of its own, and a third on IPv6.
            using (var one = Emulator.Tcp("--iso-uii 3074257BF7194E4000001A85 --iso-tags 1"))
            using (var two = Emulator.Tcp("--iso-uii 300833B2DDD9014000000000 --iso-tags 1"))
            using (var a = Sim.Open(one))
            using (var b = Reader.OpenTcpAsync("localhost", two.Port).Result)
            {
                Assert.Equal("tcp://localhost:" + two.Port, b.Link, "a host name");
                var ta = Task.Run(() => a.Inventory().Take(20).Select(t => t.UiiHex).Distinct().Single());
                var tb = Task.Run(() => b.Inventory().Take(20).Select(t => t.UiiHex).Distinct().Single());
                Assert.Equal("3074257BF7194E4000001A85", ta.Result, "the first reader's tag");
                Assert.Equal("300833B2DDD9014000000000", tb.Result, "the second reader's tag");
                a.Dispose();
                a.Dispose();
                Assert.Throws<ObjectDisposedException>(() => a.GetStatus(), "a call on a disposed Reader");
                b.GetStatus();
            }
            using (var six = Emulator.Tcp("--bind ::1"))
            {
                using (var r = Reader.OpenTcp("::1", six.Port))
                    Assert.Equal("tcp://[::1]:" + six.Port, r.Link, "IPv6");
            }
        }

        public static void AForgottenReaderIsClosedByTheCollector()
        {
            using (var sim = Emulator.Tcp("--verbose"))
            {
                // On a thread of its own, whose stack is gone when the collector runs: Mono scans
                // stacks conservatively.
                var t = new Thread(() => Forget(sim));
                t.Start();
                t.Join();
                GC.Collect();
                GC.WaitForPendingFinalizers();
                Sim.WaitFor(sim, "link closed");
            }
        }

        static void Forget(Emulator sim)
        {
            Sim.Open(sim).GetStatus();
        }

        public static void DisposeFromAnotherThreadEndsTheInventory()
        {
            using (var sim = Emulator.Tcp("--verbose"))
            {
                var r = Sim.Open(sim);
                var first = new ManualResetEventSlim();
                var run = Task.Run(() => { foreach (var t in r.Inventory()) first.Set(); });
                Assert.True(first.Wait(5000), "a report");
                r.Dispose();
                var e = Assert.Throws<AggregateException>(() => run.Wait(5000), "the enumeration after the Dispose");
                Assert.True(e.InnerException is ObjectDisposedException, "ObjectDisposedException: " + e.InnerException);
                Sim.InventoryEnded(sim);
            }
        }
    }

    [Suite("serial")]
    static class SerialTests
    {
        public static void DevicePathOverAPty()
        {
            using (var sim = Emulator.OnPty("--iso-tags 2"))
            {
                using (var r = Reader.OpenSerial(sim.Pty))
                {
                    Assert.Equal("serial:" + sim.Pty, r.Link, "link");
                    Assert.True(r.GetInfo().BlockA.Length > 0, "identity over the pty");
                    Assert.Equal(2, r.Inventory().Take(2).Count(), "reports over the pty");
                }
                // The compatible low level maps a port name to the device through PELTA_COMn, which
                // must reach the C library's environment.
                NativeEnvironment.Set("PELTA_COM9", sim.Pty);
                Assert.Equal(sim.Pty, NativeEnvironment.Get("PELTA_COM9"), "the native environment");
                unsafe
                {
                    int h;
                    Assert.Equal(Codes.RC_OK, NativeMethods.Pelta_GRL_OpenDevice(&h, "COM9"), "Pelta_GRL_OpenDevice(COM9)");
                    ushort status;
                    Assert.Equal(Codes.RC_OK, NativeMethods.Pelta_GRL_GetDeviceSta(h, &status), "a call on it");
                    Assert.Equal(Codes.RC_OK, NativeMethods.Pelta_GRL_CloseDevice(h), "its close");
                }
                using (var again = Reader.OpenSerial("COM9"))
                    again.GetStatus();
            }
        }
    }
}
