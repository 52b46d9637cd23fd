import Foundation
@MainActor
struct Item: Identifiable { let id: UUID; var weak: Bool = false }
/* outer /* inner */ */ func run() async throws -> Int { guard let x = try? load() else { return 0 }; return x }
